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

// The largest payload of one WRITE to a server that tells no limit of its own.
inline constexpr std::size_t sftpSliceSize = 32'768;
// WRITEs of sftpSliceSize outstanding at most; another slice waits for the
// oldest. Larger slices keep the same bytes outstanding (2 MiB, what sshd's
// channel window takes), fewer of them.
inline constexpr std::size_t sftpWriteWindow = 64;

// The payload of one WRITE: the server's largest WRITE when it tells one
// above sftpSliceSize (OpenSSH's sftp-server takes 261,120 bytes), at most
// fileChunkSize, else sftpSliceSize, as to a server that tells nothing (a
// smaller limit would only multiply the WRITEs outstanding). Fewer, larger
// WRITEs cost both ends less per byte.
std::size_t sftpWriteSliceSize(const std::optional<SFTPLimits>& limits) noexcept;

// How many slices of `sliceSize` a write always lets out at once.
std::size_t sftpWriteWindowFor(std::size_t sliceSize) noexcept;

// The most WRITE bytes one write keeps outstanding. The server's channel
// window bounds what is on the line (sshd grants 2 MiB); the rest waits,
// encoded, in the channel's queue, so that each window the server reopens is
// filled at once. 8 MiB covers four such windows and keeps memory flat.
inline constexpr std::size_t sftpWriteCeilingBytes = 8u << 20;

// The remote write stream: what `source` yields goes to the file at `path`
// back to back from `offset`, in slices of sftpWriteSliceSize, each one WRITE
// sent from a task of its own. sftpWriteWindowFor slices are always let out;
// on a long line the bytes outstanding grow beyond them with what the line
// carries per round trip (InFlightGauge, from how long the replies took and
// how fast they came), up to sftpWriteCeilingBytes. The slices of a chunk are views of the chunk, which
// stays alive until the last of them has been encoded. The file is truncated
// exactly when `offset` is 0. Cancellation of the caller is checked before
// each slice; on any failure no further slice is started, the pending slice
// tasks are cancelled and awaited (a wait for a reply ends at once; a WRITE
// already sent stays sent), and the handle is closed in the background.
asio::awaitable<void> writeSFTPSlices(std::shared_ptr<SFTPClient> sftp, std::string path, std::uint64_t offset,
                                      ChunkSource source);
// The same stream into a new file (FileProvider::writeNewChunks): the file is
// created with an exclusive OPEN, so that where nothing is, the existence
// check costs no round trip of its own. Only when that OPEN fails is the item
// looked at (STAT, a link followed): one that is there throws
// FileProviderError::alreadyExists(); otherwise (a link to nowhere, say) the
// file is opened as for offset 0.
asio::awaitable<void> writeNewSFTPFile(std::shared_ptr<SFTPClient> sftp, std::string path, ChunkSource source);

}  // namespace orrindel
