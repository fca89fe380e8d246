#pragma once

#include <SSHEngine/sftp/SFTPClient.hpp>
#include <file-transfer/FileProvider.hpp>

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

// Chunks fetched ahead of the consumer: the first ones are started at once,
// and each chunk the consumer accepts starts the next.
inline constexpr std::size_t sftpReadWindow = 8;

// The remote read stream: the file at `path` from `offset` to its end, in
// chunks of fileChunkSize handed to `consumer` strictly in file order. Each
// chunk is fetched by a task of its own; a reply shorter than asked gets a
// further READ for the rest of the chunk, and an empty or short chunk marks
// the end of the file. Cancellation of the caller is checked before each
// chunk is awaited and cuts a wait short; the chunk tasks are then cancelled
// and left to end on their own. The handle is closed in the background.
asio::awaitable<void> readSFTPChunks(std::shared_ptr<SFTPClient> sftp, std::string path, std::uint64_t offset,
                                     ChunkConsumer consumer);

}  // namespace orrindel
