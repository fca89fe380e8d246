// The request encoders of SFTPClient: every packet is built in one buffer,
// its length field written last.
#include <SSHEngine/sftp/SFTPClient.hpp>

#include <SSHEngine/keys/SSHWire.hpp>

#include <utility>

namespace orrindel {
namespace {

// The length field counts what follows it, not its own 4 bytes.
constexpr std::size_t kLengthFieldSize = 4;
// Length, type and id: what every request has before its own fields.
constexpr std::size_t kRequestHeaderSize = 9;

// Builds one packet front to back: the constructor writes a blank length and the type, the calls
// append fields in wire order, and finish() fills in the length. The constructor does not write
// the id, so a request must append it first.
class PacketBuilder {
public:
    PacketBuilder(SFTPPacketType type, std::size_t fieldBytes)
    {
        // fieldBytes only sizes the buffer; a sum that is too small costs a reallocation and
        // leaves the packet correct.
        bytes_.reserve(kRequestHeaderSize + fieldBytes);
        appendUInt32(bytes_, 0);
        bytes_.push_back(static_cast<std::uint8_t>(type));
    }

    PacketBuilder& uint32(std::uint32_t value)
    {
        appendUInt32(bytes_, value);
        return *this;
    }
    PacketBuilder& uint64(std::uint64_t value)
    {
        // The high half goes first, which keeps the 8 bytes big-endian.
        appendUInt32(bytes_, static_cast<std::uint32_t>(value >> 32));
        appendUInt32(bytes_, static_cast<std::uint32_t>(value));
        return *this;
    }
    PacketBuilder& string(ByteView bytes)
    {
        appendString(bytes_, bytes);
        return *this;
    }
    PacketBuilder& string(std::string_view text) { return string(byteViewOf(text)); }

    // Call once and last, as the buffer is moved out. A packet of 265 bytes gets the length 261,
    // written as 00 00 01 05.
    Bytes finish()
    {
        const auto length = static_cast<std::uint32_t>(bytes_.size() - kLengthFieldSize);
        bytes_[0] = static_cast<std::uint8_t>(length >> 24);
        bytes_[1] = static_cast<std::uint8_t>(length >> 16);
        bytes_[2] = static_cast<std::uint8_t>(length >> 8);
        bytes_[3] = static_cast<std::uint8_t>(length);
        return std::move(bytes_);
    }

private:
    Bytes bytes_;
};

// A string field's bytes on the wire.
std::size_t sized(std::size_t count)
{
    return 4 + count;
}

}  // namespace

Bytes SFTPClient::encodeInit()
{
    // INIT has no id; the version stands in its place. The packet is 9 bytes long and its length
    // field says 5.
    return PacketBuilder(SFTPPacketType::init, 4).uint32(kProtocolVersion).finish();
}

// The kind is not checked here: it must be one whose fields are just an id and a path, such as
// opendir or remove.
Bytes SFTPClient::encodePathRequest(SFTPPacketType type, std::uint32_t id, std::string_view path)
{
    return PacketBuilder(type, sized(path.size())).uint32(id).string(path).finish();
}

Bytes SFTPClient::encodeHandleRequest(SFTPPacketType type, std::uint32_t id, ByteView handle)
{
    return PacketBuilder(type, sized(handle.size())).uint32(id).string(handle).finish();
}

Bytes SFTPClient::encodeOpen(std::uint32_t id, std::string_view path, std::uint32_t pflags)
{
    // The last 8 bytes are pflags and attribute flags of 0, so no attribute values follow.
    return PacketBuilder(SFTPPacketType::open, sized(path.size()) + 8)
        .uint32(id)
        .string(path)
        .uint32(pflags)
        .uint32(0)
        .finish();
}

Bytes SFTPClient::encodeMkdir(std::uint32_t id, std::string_view path)
{
    // Attribute flags of 0 leave the new folder's permissions to the server.
    return PacketBuilder(SFTPPacketType::mkdir, sized(path.size()) + 4).uint32(id).string(path).uint32(0).finish();
}

Bytes SFTPClient::encodeRename(std::uint32_t id, std::string_view oldPath, std::string_view newPath)
{
    return PacketBuilder(SFTPPacketType::rename, sized(oldPath.size()) + sized(newPath.size()))
        .uint32(id)
        .string(oldPath)
        .string(newPath)
        .finish();
}

Bytes SFTPClient::encodeSetPermissions(std::uint32_t id, std::string_view path, std::uint32_t mode)
{
    // The flags word announces which attribute values follow; here that is the mode alone, so the
    // two must change together.
    return PacketBuilder(SFTPPacketType::setstat, sized(path.size()) + 8)
        .uint32(id)
        .string(path)
        .uint32(kSFTPAttrPermissions)
        .uint32(mode)
        .finish();
}

Bytes SFTPClient::encodeExtended(std::uint32_t id, std::string_view extension, std::string_view path)
{
    return PacketBuilder(SFTPPacketType::extended, sized(extension.size()) + sized(path.size()))
        .uint32(id)
        .string(extension)
        .string(path)
        .finish();
}

Bytes SFTPClient::encodeExtended(std::uint32_t id, std::string_view extension)
{
    return PacketBuilder(SFTPPacketType::extended, sized(extension.size())).uint32(id).string(extension).finish();
}

Bytes SFTPClient::encodeRead(std::uint32_t id, ByteView handle, std::uint64_t offset, std::uint32_t length)
{
    // The 12 bytes are an 8-byte offset and a 4-byte length. A 4-byte handle gives 9 + 8 + 12 = 29
    // bytes, announced as 25.
    return PacketBuilder(SFTPPacketType::read, sized(handle.size()) + 12)
        .uint32(id)
        .string(handle)
        .uint64(offset)
        .uint32(length)
        .finish();
}

Bytes SFTPClient::encodeWrite(std::uint32_t id, ByteView handle, std::uint64_t offset, ByteView data)
{
    // The data carries its own count, so the 8 covers the offset alone.
    return PacketBuilder(SFTPPacketType::write, sized(handle.size()) + 8 + sized(data.size()))
        .uint32(id)
        .string(handle)
        .uint64(offset)
        .string(data)
        .finish();
}

}  // namespace orrindel
