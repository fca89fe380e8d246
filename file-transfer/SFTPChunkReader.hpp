#pragma once

#include <SSHEngine/sftp/SFTPClient.hpp>
#include <file-transfer/FileProvider.hpp>

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orrindel {

// Chunks fetched ahead of the consumer, at least. The first chunk is fetched
// alone: a small file (most of a many-file copy) then costs one READ and no
// replies past its end. Once it has come back full, the rest of the window is
// started, and each chunk the consumer accepts starts the next. On a long
// line the window widens with the bytes the line carries per round trip
// (sftpReadDepth), up to sftpReadCeilingBytes of chunks.
inline constexpr std::size_t sftpReadWindow = 8;

// The most one read keeps in flight, fetched chunks waiting for the consumer
// included: memory stays flat however long the line.
inline constexpr std::size_t sftpReadCeilingBytes = 16u << 20;

// The chunks to keep in flight for `inFlightBytes` (what the line carries
// per round trip, with room; InFlightGauge): never fewer than sftpReadWindow,
// never more than sftpReadCeilingBytes holds.
std::size_t sftpReadDepth(std::size_t inFlightBytes, std::size_t chunkSize) noexcept;

// The least a chunk covers, however small a READ the server says it takes:
// servers are asked to take at least this much.
inline constexpr std::size_t sftpMinimumReadChunk = 32'768;

// The bytes one chunk covers, asked for by one READ: fileChunkSize, or the
// server's largest READ when it tells one (OpenSSH's sftp-server takes
// 261,120 bytes), so that a full reply needs no further READ; never less
// than sftpMinimumReadChunk.
std::size_t sftpReadChunkSize(const std::optional<SFTPLimits>& limits) noexcept;

// The remote read stream: the file at `path` from `offset` to its end, in
// chunks of sftpReadChunkSize handed to `consumer` strictly in file order.
// Each chunk is fetched by a task of its own; a reply shorter than asked gets
// a further READ for the rest of the chunk, appended in place, and an empty
// or short chunk marks the end of the file. The bytes of a reply are copied
// once, from the channel into the chunk the consumer gets. Cancellation of
// the caller is checked before each chunk is awaited and cuts a wait short;
// the chunk tasks are then cancelled and left to end on their own. The
// handle is closed in the background. How long each chunk's first READ took
// and how fast the consumer took the chunks size the window (sftpReadDepth).
asio::awaitable<void> readSFTPChunks(std::shared_ptr<SFTPClient> sftp, std::string path, std::uint64_t offset,
                                     ChunkConsumer consumer);

}  // namespace orrindel
