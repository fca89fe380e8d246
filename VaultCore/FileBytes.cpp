#include <VaultCore/FileBytes.hpp>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

[[noreturn]] void fail(int error, const char* step, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), std::string(step) + " " + path.string());
}

Descriptor openForReading(const std::filesystem::path& path, int extraFlags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
    if (fd < 0) fail(errno, "open", path);
    return Descriptor(fd);
}

// Reads to the end; more than maxBytes fails with EFBIG.
Bytes readToEnd(const Descriptor& file, const std::filesystem::path& path, std::size_t maxBytes) {
    Bytes bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "read", path);
        }
        if (static_cast<std::size_t>(n) > maxBytes - bytes.size()) fail(EFBIG, "read", path);
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

}  // namespace

Bytes readFileBytes(const std::filesystem::path& path) {
    return readToEnd(openForReading(path, 0), path, std::numeric_limits<std::size_t>::max());
}

Bytes readFileCapped(const std::filesystem::path& path, std::size_t maxBytes) {
    // Non-blocking, so that opening a FIFO never waits for a writer; the
    // flag changes nothing for a regular file.
    const Descriptor file = openForReading(path, O_NONBLOCK);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail(errno, "inspect", path);
    if (!S_ISREG(info.st_mode)) fail(EINVAL, "read", path);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) fail(EFBIG, "read", path);
    return readToEnd(file, path, maxBytes);
}

}  // namespace orrindel
