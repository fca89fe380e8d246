#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The SSH wire encoding used inside key files and key blobs: big-endian
// uint32 and uint64, and strings as a uint32 length followed by the bytes.
namespace orrindel {

// Reads from a borrowed buffer. A read past the end throws
// PrivateKeyParseError::malformed("truncated uint32" / "truncated string").
class SSHWireReader final {
public:
    explicit SSHWireReader(ByteView bytes) noexcept : bytes_(bytes) {}

    std::uint32_t readUInt32();
    std::uint64_t readUInt64();
    ByteView readString();
    // A string holding a name, decoded as UTF-8 with invalid sequences replaced.
    std::string readName();
    ByteView readBytes(std::size_t count);

    std::size_t remaining() const noexcept { return bytes_.size() - offset_; }

private:
    ByteView bytes_;
    std::size_t offset_ = 0;
};

template <class Buffer>
void appendUInt32(Buffer& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

template <class Buffer>
void appendBytes(Buffer& out, ByteView bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

template <class Buffer>
void appendString(Buffer& out, ByteView bytes) {
    if (bytes.size() > UINT32_MAX) {
        throw std::length_error("SSH string longer than 4 GiB");
    }
    appendUInt32(out, static_cast<std::uint32_t>(bytes.size()));
    appendBytes(out, bytes);
}

template <class Buffer>
void appendString(Buffer& out, std::string_view text) {
    appendString(out, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline ByteView byteViewOf(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace orrindel
