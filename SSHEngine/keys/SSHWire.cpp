/*
 * Reads SSH wire values from a borrowed buffer, moving one shared offset forward. Larger reads are
 * built from readUInt32 and readBytes, which check the remaining length before they move the
 * offset.
 */
#include <SSHEngine/keys/SSHWire.hpp>

#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/Utf8.hpp>

namespace orrindel {

std::uint32_t SSHWireReader::readUInt32() {
    if (remaining() < 4) {
        throw PrivateKeyParseError::malformed("truncated uint32");
    }
    const ByteView word = bytes_.subspan(offset_, 4);
    offset_ += 4;
    return (std::uint32_t{word[0]} << 24) | (std::uint32_t{word[1]} << 16) | (std::uint32_t{word[2]} << 8) |
           std::uint32_t{word[3]};
}

std::uint64_t SSHWireReader::readUInt64() {
    const std::uint64_t high = readUInt32();
    // The high half is read in its own statement because the operands of | have no fixed
    // evaluation order.
    return (high << 32) | readUInt32();
}

ByteView SSHWireReader::readString() {
    const std::uint32_t length = readUInt32();
    if (length > remaining()) {
        throw PrivateKeyParseError::malformed("truncated string");
    }
    // The result is a view, valid only as long as the buffer behind the reader.
    return readBytes(length);
}

std::string SSHWireReader::readName() {
    const ByteView name = readString();
    return decodeUtf8Lossy(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

ByteView SSHWireReader::readBytes(std::size_t count) {
    // Comparing with remaining(), not adding count to the offset, keeps a huge count from wrapping
    // around.
    if (count > remaining()) {
        throw PrivateKeyParseError::malformed("truncated string");
    }
    const ByteView bytes = bytes_.subspan(offset_, count);
    offset_ += count;
    return bytes;
}

}  // namespace orrindel
