#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orrindel {

// Reads the fields of one received SFTP packet body. Strict reads throw
// SFTPError(badMessage, "Truncated SFTP packet") when the bytes run out;
// lenient ones (names, messages, attributes) fall back and never throw.
class SFTPReader {
public:
    explicit SFTPReader(ByteView body) noexcept : body_(body) {}

    std::size_t remaining() const noexcept { return body_.size() - offset_; }

    std::uint8_t readByte();
    std::uint32_t readUInt32();
    std::uint64_t readUInt64();
    // A uint32 count, then exactly that many bytes.
    Bytes readCountedBytes();
    // Every byte left.
    Bytes readRest();

    // Empty text when no count fits; when the count exceeds the bytes left,
    // empty text and only the count is consumed. Invalid UTF-8 becomes U+FFFD.
    std::string readLenientText();
    // Consumes 4 or 8 bytes when that many are left; answers whether it did.
    bool tryReadUInt32(std::uint32_t& value) noexcept;
    bool tryReadUInt64(std::uint64_t& value) noexcept;
    bool trySkip(std::size_t count) noexcept;

private:
    ByteView take(std::size_t count);

    ByteView body_;
    std::size_t offset_ = 0;
};

}  // namespace orrindel
