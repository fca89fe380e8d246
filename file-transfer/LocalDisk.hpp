#pragma once

#include <file-transfer/FileEntry.hpp>
#include <file-transfer/PosixFileCalls.hpp>
#include <VaultCore/Bytes.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The blocking file-system work of LocalFileProvider, one function per step.
// Every function runs on the disk pool and throws FileProviderError with the
// errno of the call that failed. Paths are already resolved.
namespace orrindel::localdisk {

// Owns an open descriptor. Dropping it closes the descriptor on the disk pool
// and ignores the outcome, so every way out of a stream closes its file.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    int get() const { return fd_; }
    // Closes now and reports a failure, which for a written file can mean
    // that data did not reach the disk.
    void closeChecked();

private:
    int fd_ = -1;
};

std::vector<FileEntry> listFolder(const PosixFileCalls& calls, const std::string& folder);
void makeFolder(const PosixFileCalls& calls, const std::string& path);
// Removes the item at `path` itself: a file, a link (never followed) or a
// folder with everything below it, within the bounds of WalkLimits.hpp. An
// item already gone is no failure.
void removeItem(const std::string& path);
// Moves `from` to `to` without ever replacing an existing `to`.
void moveItemNoReplace(const PosixFileCalls& calls, const std::string& from, const std::string& to);
void setMode(const std::string& path, std::uint16_t mode);
bool itemExists(const std::string& path);
std::optional<std::uint64_t> itemSize(const std::string& path);
std::optional<std::uint64_t> availableBytes(const std::string& path);

// Opens a regular file (a link to one included) for reading. Anything else
// (a FIFO, a device, a socket) fails with EINVAL ("Not a regular file"), a
// folder with EISDIR: the open does not
// wait for a FIFO's writer, and nothing is ever read from such an item.
FileDescriptor openForReading(const PosixFileCalls& calls, const std::string& path, std::uint64_t offset);
// Creates an empty file where nothing is: an existing item, a link to
// nowhere included, fails with EEXIST, and no link is followed.
void createEmptyFile(const PosixFileCalls& calls, const std::string& path);
// Offset 0 creates the file or empties it; any other offset opens an existing
// file there without shortening it. With `noFollow` a link in the last
// component is refused rather than written through.
FileDescriptor openForWriting(const PosixFileCalls& calls, const std::string& path, std::uint64_t offset,
                              bool noFollow);
// Up to `count` bytes; fewer only at the end of the file.
Bytes readUpTo(int fd, std::size_t count);
void writeAll(int fd, ByteView bytes);

// The whole content of a regular file, opened as openForReading does.
std::string readWholeFile(const PosixFileCalls& calls, const std::string& path);
// Writes in place (no temporary file), replacing the whole content.
void replaceContent(const PosixFileCalls& calls, const std::string& path, std::string_view bytes, bool noFollow);

}  // namespace orrindel::localdisk
