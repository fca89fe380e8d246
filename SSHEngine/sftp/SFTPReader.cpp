#include <SSHEngine/sftp/SFTPReader.hpp>

#include <SSHEngine/keys/Utf8.hpp>
#include <SSHEngine/sftp/SFTPError.hpp>

#include <string_view>

namespace orrindel {
namespace {

std::uint64_t bigEndian(ByteView bytes) noexcept
{
    std::uint64_t value = 0;
    for (const auto byte : bytes) value = (value << 8) | byte;
    return value;
}

}  // namespace

ByteView SFTPReader::take(std::size_t count)
{
    if (remaining() < count) throw SFTPError(SFTPStatus::badMessage, "Truncated SFTP packet");
    const ByteView taken = body_.subspan(offset_, count);
    offset_ += count;
    return taken;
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
    const std::uint32_t count = readUInt32();
    const ByteView bytes = take(count);
    return Bytes(bytes.begin(), bytes.end());
}

Bytes SFTPReader::readRest()
{
    const ByteView bytes = take(remaining());
    return Bytes(bytes.begin(), bytes.end());
}

std::string SFTPReader::readLenientText()
{
    std::uint32_t count = 0;
    if (!tryReadUInt32(count) || count > remaining()) return {};
    const ByteView bytes = take(count);
    return decodeUtf8Lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool SFTPReader::tryReadUInt32(std::uint32_t& value) noexcept
{
    if (remaining() < 4) return false;
    value = static_cast<std::uint32_t>(bigEndian(body_.subspan(offset_, 4)));
    offset_ += 4;
    return true;
}

bool SFTPReader::tryReadUInt64(std::uint64_t& value) noexcept
{
    if (remaining() < 8) return false;
    value = bigEndian(body_.subspan(offset_, 8));
    offset_ += 8;
    return true;
}

bool SFTPReader::trySkip(std::size_t count) noexcept
{
    if (remaining() < count) return false;
    offset_ += count;
    return true;
}

}  // namespace orrindel
