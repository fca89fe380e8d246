#pragma once

#include <SSHEngine/sftp/SFTPClient.hpp>
#include <file-transfer/FileProvider.hpp>

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

// The largest payload of one WRITE.
inline constexpr std::size_t sftpSliceSize = 32'768;
// WRITEs outstanding at most; another slice waits for the oldest.
inline constexpr std::size_t sftpWriteWindow = 64;

// The remote write stream: what `source` yields goes to the file at `path`
// back to back from `offset`, in slices of sftpSliceSize, each one WRITE sent
// from a task of its own. The slices of a chunk are views of the chunk, which
// stays alive until the last of them has been encoded. The file is truncated
// exactly when `offset` is 0. Cancellation of the caller is checked before
// each slice; on any failure no further slice is started, the pending slice
// tasks are cancelled and awaited (a wait for a reply ends at once; a WRITE
// already sent stays sent), and the handle is closed in the background.
asio::awaitable<void> writeSFTPSlices(std::shared_ptr<SFTPClient> sftp, std::string path, std::uint64_t offset,
                                      ChunkSource source);

}  // namespace orrindel
