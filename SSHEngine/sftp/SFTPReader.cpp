/*
 * Walks a packet body from front to back with one offset that never passes the end. Reads go
 * through take(), which checks the room, returns a view and moves the offset; counted reads first
 * take their length from the body itself. The views point into the caller's bytes, which must
 * outlive the reader, while the public reads return copies.
 */
#include <SSHEngine/sftp/SFTPReader.hpp>

#include <SSHEngine/keys/Utf8.hpp>
#include <SSHEngine/sftp/SFTPError.hpp>

#include <string_view>

namespace orrindel {
namespace {

std::uint64_t bigEndian(ByteView bytes) noexcept
{
    // The bytes 01 02 give 0x0102 = 258; more than 8 bytes would push the first ones out.
    std::uint64_t value = 0;
    for (const auto byte : bytes) value = (value << 8) | byte;
    return value;
}

std::string_view asText(ByteView bytes) noexcept
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

[[noreturn]] void truncated()
{
    throw SFTPError(SFTPStatus::badMessage, "Truncated SFTP packet");
}

}  // namespace

ByteView SFTPReader::take(std::size_t count)
{
    // Compared with what is left, since offset_ + count could wrap for a huge count.
    if (remaining() < count) truncated();
    const ByteView taken = body_.subspan(offset_, count);
    offset_ += count;
    return taken;
}

ByteView SFTPReader::takeCounted()
{
    const std::uint32_t count = readUInt32();
    return take(count);
}

std::uint8_t SFTPReader::readByte()
{
    return take(1)[0];
}

std::uint32_t SFTPReader::readUInt32()
{
    return static_cast<std::uint32_t>(bigEndian(take(4)));
}

std::uint64_t SFTPReader::readUInt64()
{
    return bigEndian(take(8));
}

Bytes SFTPReader::readCountedBytes()
{
    const ByteView bytes = takeCounted();
    return Bytes(bytes.begin(), bytes.end());
}

std::string SFTPReader::readCountedString()
{
    return std::string(asText(takeCounted()));
}

void SFTPReader::skip(std::size_t count)
{
    take(count);
}

void SFTPReader::skipCounted()
{
    takeCounted();
}

Bytes SFTPReader::readRest()
{
    const ByteView bytes = take(remaining());
    return Bytes(bytes.begin(), bytes.end());
}

std::string SFTPReader::readLenientText()
{
    if (remaining() < 4) return {};
    const std::uint32_t count = readUInt32();
    if (count > remaining()) return {};
    return decodeUtf8Lossy(asText(take(count)));
}

void SFTPReader::requireRoomFor(std::uint64_t count, std::size_t minimumSize) const
{
    // Dividing avoids the overflow a product could have: with 100 bytes left and a minimum of 12,
    // 8 items pass and 9 throw. minimumSize must not be 0.
    if (count > remaining() / minimumSize) truncated();
}

}  // namespace orrindel
