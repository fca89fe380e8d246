#include <file-transfer/LocalDisk.hpp>

#include <file-transfer/DiskIo.hpp>
#include <file-transfer/EntryOrder.hpp>
#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/WalkLimits.hpp>

#include <asio/post.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>

namespace orrindel::localdisk {

namespace {

[[noreturn]] void fail(int err) { throw FileProviderError::fromErrno(err); }
[[noreturn]] void failWithErrno() { fail(errno); }

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Takes ownership of `fd` in every case.
DirHandle openDirectoryStream(int fd)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        fail(err);
    }
    return DirHandle(dir);
}

// The names in a folder but "." and "..". Read in full before anything is
// removed, since removing while reading leaves open which names come back.
std::vector<std::string> namesIn(DIR* dir)
{
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                failWithErrno();
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

std::chrono::system_clock::time_point timeOf(const timespec& ts)
{
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

// Empties the folder open as `dirFd` (owned here), going through folders by
// descriptor and never through a link, so nothing outside it is reached even
// when its content changes meanwhile. A name already gone is skipped. The
// folder lies `depth` levels below where the removal started, and its path
// would be `pathLength` bytes long: a sub-folder beyond the walk's bounds is
// not opened.
void removeContents(int dirFd, std::size_t depth, std::size_t pathLength)
{
    const DirHandle dir = openDirectoryStream(dirFd);
    const int fd = ::dirfd(dir.get());
    for (const auto& name : namesIn(dir.get())) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            failWithErrno();
        }
        if (S_ISDIR(st.st_mode)) {
            const std::size_t childLength = pathLength + 1 + name.size();
            if (!walkMayEnter(depth + 1, childLength))
                throw FileProviderError::nestedTooDeeply();
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (errno == ENOENT)
                    continue;
                failWithErrno();
            }
            removeContents(child, depth + 1, childLength);
        }
        if (::unlinkat(fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            failWithErrno();
    }
}

// The link() failures that mean "this file system makes no hard links here"
// rather than a problem with the move itself.
bool linkRefused(int err)
{
    return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

FileDescriptor openChecked(const PosixFileCalls& calls, const std::string& path, int flags)
{
    const int fd = calls.open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        failWithErrno();
    return FileDescriptor(fd);
}

// Without O_NONBLOCK, opening a FIFO waits for a writer and would hold a
// disk thread; the open descriptor is then judged by what it is.
FileDescriptor openRegularForReading(const PosixFileCalls& calls, const std::string& path)
{
    FileDescriptor file = openChecked(calls, path, O_RDONLY | O_NONBLOCK);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        failWithErrno();
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileProviderError::message("Not a regular file", std::error_code(EINVAL, std::generic_category()));
    // Reads of a regular file never wait; the flag is cleared all the same.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

void seekTo(int fd, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        fail(EINVAL);
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        failWithErrno();
}

}  // namespace

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        FileDescriptor dropped(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    // close() can wait on the disk (a network file system flushes there).
    if (fd_ >= 0)
        asio::post(diskIoPool(), [fd = fd_] { ::close(fd); });
}

void FileDescriptor::closeChecked()
{
    const int fd = std::exchange(fd_, -1);
    // After EINTR the descriptor is gone on Linux; nothing was lost.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        failWithErrno();
}

std::vector<FileEntry> listFolder(const PosixFileCalls& calls, const std::string& folder)
{
    const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        failWithErrno();
    const DirHandle dir = openDirectoryStream(fd);

    std::vector<FileEntry> entries;
    for (auto& name : namesIn(dir.get())) {
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Removed since the folder was read: it is simply no longer there.
            if (errno == ENOENT)
                continue;
            failWithErrno();
        }
        FileEntry entry;
        entry.path = joinPath(folder, name);
        entry.name = std::move(name);
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.isSymlink = S_ISLNK(st.st_mode);
        entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
        entry.modified = timeOf(st.st_mtim);
        entry.posixPermissions = static_cast<std::uint16_t>(st.st_mode & 07777);
        entries.push_back(std::move(entry));
    }
    sortEntries(entries);
    return entries;
}

void makeFolder(const PosixFileCalls& calls, const std::string& path)
{
    if (calls.mkdir(path.c_str(), 0777) != 0)
        failWithErrno();
}

void removeItem(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        failWithErrno();
    }
    if (S_ISDIR(st.st_mode)) {
        if (!walkMayEnter(0, path.size()))
            throw FileProviderError::nestedTooDeeply();
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return;
            failWithErrno();
        }
        removeContents(fd, 0, path.size());
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
            failWithErrno();
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        failWithErrno();
    }
}

void moveItemNoReplace(const PosixFileCalls& calls, const std::string& from, const std::string& to)
{
    if (calls.renameNoReplace(from.c_str(), to.c_str()) == 0)
        return;
    if (errno != EINVAL)
        failWithErrno();

    // The file system does not know RENAME_NOREPLACE (or the move itself is
    // invalid, which the rename below reports again). link() refuses an
    // existing destination atomically.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        failWithErrno();
    if (!S_ISDIR(st.st_mode)) {
        if (calls.link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0)
                return;
            const int err = errno;
            ::unlink(to.c_str());
            fail(err);
        }
        if (!linkRefused(errno))
            failWithErrno();
    }
    // Last resort, for a folder or where hard links are refused: a destination
    // created between this check and the rename would still be replaced.
    if (::lstat(to.c_str(), &st) == 0)
        fail(EEXIST);
    if (errno != ENOENT)
        failWithErrno();
    if (::rename(from.c_str(), to.c_str()) != 0)
        failWithErrno();
}

void setMode(const std::string& path, std::uint16_t mode)
{
    if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0)
        failWithErrno();
}

bool itemExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::uint64_t> itemSize(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> availableBytes(const std::string& path)
{
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
}

FileDescriptor openForReading(const PosixFileCalls& calls, const std::string& path, std::uint64_t offset)
{
    FileDescriptor file = openRegularForReading(calls, path);
    if (offset != 0)
        seekTo(file.get(), offset);
    return file;
}

FileDescriptor openForWriting(const PosixFileCalls& calls, const std::string& path, std::uint64_t offset,
                              bool noFollow)
{
    const int flags = O_WRONLY | (offset == 0 ? O_CREAT | O_TRUNC : 0) | (noFollow ? O_NOFOLLOW : 0);
    FileDescriptor file = openChecked(calls, path, flags);
    if (offset != 0)
        seekTo(file.get(), offset);
    return file;
}

Bytes readUpTo(int fd, std::size_t count)
{
    Bytes chunk(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::read(fd, chunk.data() + filled, count - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno();
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    chunk.resize(filled);
    return chunk;
}

void writeAll(int fd, ByteView bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
}

void createEmptyFile(const PosixFileCalls& calls, const std::string& path)
{
    FileDescriptor file = openChecked(calls, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    file.closeChecked();
}

std::string readWholeFile(const PosixFileCalls& calls, const std::string& path)
{
    const FileDescriptor file = openRegularForReading(calls, path);
    std::string content;
    constexpr std::size_t step = 65'536;
    for (;;) {
        const Bytes piece = readUpTo(file.get(), step);
        content.append(piece.begin(), piece.end());
        if (piece.size() < step)
            return content;
    }
}

void replaceContent(const PosixFileCalls& calls, const std::string& path, std::string_view bytes, bool noFollow)
{
    FileDescriptor file = openChecked(calls, path, O_WRONLY | O_CREAT | O_TRUNC | (noFollow ? O_NOFOLLOW : 0));
    writeAll(file.get(), ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    file.closeChecked();
}

}  // namespace orrindel::localdisk
