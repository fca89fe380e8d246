#pragma once

#include <VaultCore/Bytes.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orrindel {

// The whole contents of a file. Throws std::system_error naming the path.
Bytes readFileBytes(const std::filesystem::path& path);

// The whole contents of a file someone else names (a key file the user
// picks, an entry of a folder listing, an exchange file), into a buffer of
// the caller's choosing (guarded memory for key material).
//
// Only a regular file (symbolic links followed) of at most maxSize bytes is
// read. It is opened without blocking, so a FIFO or a device cannot stall
// the reader, and checked on the open descriptor, so what is checked is
// what is read. Throws std::system_error naming the path: the error of the
// open or of a read, std::errc::is_a_directory for a folder,
// std::errc::invalid_argument for anything else that is not a regular file,
// std::errc::file_too_large for a file above maxSize (also one that grows
// beyond it while it is read).
template <class Buffer = Bytes>
Buffer readFileBytes(const std::filesystem::path& path, std::size_t maxSize);

namespace detail {

// One open file for a whole-file read; closes itself.
class FileForReading {
public:
    // Without a cap: opened as it is, whatever it is. With one: see the
    // capped readFileBytes.
    explicit FileForReading(const std::filesystem::path& path);
    FileForReading(const std::filesystem::path& path, std::size_t maxSize);
    FileForReading(const FileForReading&) = delete;
    FileForReading& operator=(const FileForReading&) = delete;
    ~FileForReading();

    // The size fstat gave when the file was opened; zero for what is not a
    // regular file.
    std::size_t announcedSize() const noexcept { return announced_; }

    // Up to count bytes; zero at the end of the file.
    std::size_t read(std::uint8_t* into, std::size_t count);

    [[noreturn]] void throwTooLarge() const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::size_t announced_ = 0;
};

// Reads file to its end into buffer, which grows as needed but never beyond
// limit + 1 bytes; returns false when the file holds more than limit bytes.
template <class Buffer>
bool readToEnd(FileForReading& file, Buffer& buffer, std::size_t limit) {
    constexpr std::size_t firstGuess = 4096;
    // One byte more than announced shows a file that grew while read; what
    // announces no size (a pipe) starts with a guess.
    const std::size_t announced = file.announcedSize();
    buffer.resize(announced == 0 ? std::min(firstGuess, limit + 1) : std::min(announced, limit) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == buffer.size()) {
            if (filled > limit) return false;
            buffer.resize(buffer.size() <= limit / 2 ? buffer.size() * 2 : limit + 1);
        }
        const std::size_t count = file.read(buffer.data() + filled, buffer.size() - filled);
        if (count == 0) break;
        filled += count;
    }
    if (filled > limit) return false;
    buffer.resize(filled);
    return true;
}

}  // namespace detail

template <class Buffer>
Buffer readFileBytes(const std::filesystem::path& path, std::size_t maxSize) {
    detail::FileForReading file(path, maxSize);
    Buffer buffer;
    if (!detail::readToEnd(file, buffer, maxSize)) file.throwTooLarge();
    return buffer;
}

}  // namespace orrindel
