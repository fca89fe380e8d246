/*
 * Gives a POSIX descriptor a single owner: a move takes the number through release(), which leaves
 * -1 behind, so the moved-from object closes nothing.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace orrindel {

// One file descriptor, closed when dropped unless released.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) noexcept : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const noexcept { return fd_; }
    // Descriptor 0 is valid, so only negative values count as empty.
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept
    {
        // The old descriptor is closed first, so `fd` must not be the one already held.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace orrindel
