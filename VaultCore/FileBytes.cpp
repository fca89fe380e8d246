/*
 * Opens files with POSIX calls, reads them in pieces and turns errno into a std::system_error
 * carrying the path. The descriptor belongs to FileForReading, while the loop that sizes the
 * buffer is readToEnd, which calls read until it returns zero.
 */
#include <VaultCore/FileBytes.hpp>

#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {

namespace {

[[noreturn]] void fail(int error, const char* what, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
}

}  // namespace

namespace detail {

FileForReading::FileForReading(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(errno, "open", path_);
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) announced_ = static_cast<std::size_t>(status.st_size);
}

FileForReading::FileForReading(const std::filesystem::path& path, std::size_t maxSize) : path_(path) {
    // O_NOCTTY keeps a terminal named by the path from becoming the process's controlling
    // terminal.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) fail(errno, "open", path_);
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        // Saved first because close may overwrite errno. The explicit closes in this constructor
        // are needed because the destructor does not run when a constructor throws.
        const int error = errno;
        ::close(fd_);
        fail(error, "stat", path_);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd_);
        fail(static_cast<int>(S_ISDIR(status.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument),
             "not a regular file:", path_);
    }
    announced_ = static_cast<std::size_t>(status.st_size);
    if (static_cast<std::uintmax_t>(status.st_size) > maxSize) {
        ::close(fd_);
        fail(static_cast<int>(std::errc::file_too_large), "too large:", path_);
    }
}

FileForReading::~FileForReading() { ::close(fd_); }

std::size_t FileForReading::read(std::uint8_t* into, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, count);
        if (n >= 0) return static_cast<std::size_t>(n);
        // A signal that interrupts the read before data arrives is not an error; the call is
        // repeated.
        if (errno != EINTR) fail(errno, "read", path_);
    }
}

void FileForReading::throwTooLarge() const { fail(static_cast<int>(std::errc::file_too_large), "too large:", path_); }

}  // namespace detail

Bytes readFileBytes(const std::filesystem::path& path) {
    detail::FileForReading file(path);
    Bytes bytes;
    // One below the maximum, since readToEnd computes limit + 1, which would otherwise wrap to
    // zero.
    detail::readToEnd(file, bytes, std::numeric_limits<std::size_t>::max() - 1);
    return bytes;
}

}  // namespace orrindel
