#pragma once

#include <file-transfer/FileEntry.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {

// File content travels in chunks of at most this size: a read stream's chunks
// all have one size (this one, or the server's largest READ for a remote
// file), and only the last chunk of a file may be shorter.
inline constexpr std::size_t fileChunkSize = 262'144;

// Receives the chunks of a read stream one at a time, in file order; answers
// true to go on, false to stop the read. It must not throw.
using ChunkConsumer = std::function<asio::awaitable<bool>(Bytes chunk)>;

// Yields the chunks of a write stream one at a time; nothing ends the stream.
// It must not throw.
using ChunkSource = std::function<asio::awaitable<std::optional<Bytes>>()>;

// The local disk or an SFTP server behind one set of operations. Paths are
// absolute "/"-separated text; sizes and offsets are byte counts. Providers
// are shared objects (std::shared_ptr) and every operation may run alongside
// any other. Failures are thrown as FileProviderError by the local provider
// and as the SFTP client's own errors (SFTPError) by a remote one; a stream
// whose calling coroutine was cancelled ends with asio::error::operation_aborted.
class FileProvider {
public:
    virtual ~FileProvider() = default;

    // Display name.
    virtual std::string label() const = 0;
    // Names the machine whose file system this reaches: "local", or the text
    // a remote provider was built with.
    virtual std::string origin() const = 0;
    // True when the files live on a server (uploads are the transfers to it).
    virtual bool isRemote() const = 0;
    // Whether calls can still reach the files: a server's provider answers
    // false for good once its channel has ended; the local disk is always
    // reachable. Callable from any thread.
    virtual bool isConnected() const { return true; }

    // Where browsing starts.
    virtual asio::awaitable<std::string> homePath() = 0;
    // The folder's entries without "." and "..", hidden ones included, in the
    // order of sortEntries.
    virtual asio::awaitable<std::vector<FileEntry>> list(std::string path) = 0;
    // Creates exactly one folder; its parent must exist and it must not.
    virtual asio::awaitable<void> makeDirectory(std::string path) = 0;
    // Creates an empty file only where nothing is, a link to nowhere
    // included; never opens or truncates an existing item.
    virtual asio::awaitable<void> createFile(std::string path) = 0;
    // Removes a file, a symbolic link itself, or a folder with its content.
    // A remote provider goes by `entry.isDirectory` too.
    virtual asio::awaitable<void> deleteEntry(FileEntry entry) = 0;
    // Moves an item on this provider; an existing destination is never replaced.
    virtual asio::awaitable<void> rename(std::string source, std::string destination) = 0;
    virtual asio::awaitable<void> setPermissions(std::string path, std::uint16_t mode) = 0;
    // Whether an item is there, a link followed; false when it can't be told.
    virtual asio::awaitable<bool> exists(std::string path) = 0;

    // Hands the file's bytes from `offset` to its end to `consumer` in chunks
    // of one size, at most fileChunkSize (the last may be shorter), awaiting
    // each answer before reading on. Cancellation is checked before every
    // chunk. An offset at or past the end completes without a call.
    virtual asio::awaitable<void> readChunks(std::string path, std::uint64_t offset,
                                             ChunkConsumer consumer) = 0;
    // Writes what `source` yields back to back from `offset`. Offset 0 creates
    // the file or empties an existing one first; any other offset continues an
    // existing file and never shortens it. Cancellation is checked after each
    // chunk is taken and before it is written.
    virtual asio::awaitable<void> writeChunks(std::string path, std::uint64_t offset,
                                              ChunkSource source) = 0;
    // Writes a new file: where exists(path) would answer false, exactly as
    // writeChunks from offset 0; where it would answer true, throws
    // FileProviderError::alreadyExists() and changes nothing. Either way
    // `source` is first called only once the file has been opened for
    // writing. A provider whose existence check costs a round trip overrides
    // this to settle both in one; this one asks exists() first.
    virtual asio::awaitable<void> writeNewChunks(std::string path, ChunkSource source);

    // Size of the item (a link's target); absent when it can't be had.
    virtual asio::awaitable<std::optional<std::uint64_t>> size(std::string path) = 0;
    // The whole file as UTF-8, invalid sequences replaced by U+FFFD.
    virtual asio::awaitable<std::string> readText(std::string path) = 0;
    // Replaces the whole file with the text's bytes, creating it when missing.
    virtual asio::awaitable<void> writeText(std::string path, std::string text) = 0;
    // Bytes still available on the volume that holds the path; absent when
    // it can't be had.
    virtual asio::awaitable<std::optional<std::uint64_t>> freeSpace(std::string path) = 0;
};

}  // namespace orrindel
