#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orrindel {

// Reads the fields of one received SFTP packet body. Strict reads throw
// SFTPError(badMessage, "Truncated SFTP packet") when the body ends inside
// the field; only a status message is read leniently.
class SFTPReader {
public:
    explicit SFTPReader(ByteView body) noexcept : body_(body) {}

    std::size_t remaining() const noexcept { return body_.size() - offset_; }

    std::uint8_t readByte();
    std::uint32_t readUInt32();
    std::uint64_t readUInt64();
    // A uint32 count, then exactly that many bytes.
    Bytes readCountedBytes();
    // The same, the bytes kept as they are (names, extension names and data).
    std::string readCountedString();
    void skip(std::size_t count);
    void skipCounted();
    // Every byte left.
    Bytes readRest();

    // Empty text when no count fits; when the count exceeds the bytes left,
    // empty text and only the count is consumed. Invalid UTF-8 becomes U+FFFD.
    std::string readLenientText();

    // Throws the truncation error unless `count` items of at least
    // `minimumSize` bytes each can still follow: a count is checked before it
    // sizes anything.
    void requireRoomFor(std::uint64_t count, std::size_t minimumSize) const;

private:
    ByteView take(std::size_t count);
    ByteView takeCounted();

    ByteView body_;
    std::size_t offset_ = 0;
};

}  // namespace orrindel
