/*
 * Turns one received packet body into the matching alternative of SFTPResponse. decode() reads the
 * type byte, refuses unknown and client-only kinds, then reads the fields in wire order through a
 * single SFTPReader, whose offset links one field to the next. A strict read that runs out of
 * bytes throws, so a partly filled response is never returned. requestId() then gives the number
 * by which a reply can be matched to its request.
 */
#include <SSHEngine/sftp/SFTPResponse.hpp>

#include <SSHEngine/sftp/SFTPError.hpp>
#include <SSHEngine/sftp/SFTPPacketType.hpp>
#include <SSHEngine/sftp/SFTPReader.hpp>

#include <string>
#include <utility>

namespace orrindel {
namespace {

SFTPError badMessage(std::string message)
{
    return SFTPError(SFTPStatus::badMessage, std::move(message));
}

SFTPResponse::Name decodeName(SFTPReader& reader)
{
    SFTPResponse::Name name{};
    name.id = reader.readUInt32();
    const std::uint32_t count = reader.readUInt32();
    // Both checks come before reserve(), so a false count cannot claim memory. A count of 1000
    // needs at least 12000 bytes left.
    if (count > SFTPResponse::kMaxNameCount) throw badMessage("SFTP name count too large");
    reader.requireRoomFor(count, SFTPResponse::kMinNameEntrySize);
    name.entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        SFTPName entry;
        // Names are kept byte for byte: a name that is not UTF-8 must reach
        // the server again exactly as it came.
        entry.filename = reader.readCountedString();
        entry.longname = reader.readCountedString();
        // Attributes vary in length with their flags, so they must be decoded to find where the
        // next entry begins.
        entry.attributes = SFTPAttributes::decode(reader);
        name.entries.push_back(std::move(entry));
    }
    return name;
}

SFTPResponse::Version decodeVersion(SFTPReader& reader)
{
    SFTPResponse::Version version{};
    version.version = reader.readUInt32();
    // Name and data pairs fill the rest of the body.
    while (reader.remaining() > 0) {
        // Leftover bytes too few for a whole pair throw: 1 to 3 stray bytes cannot even hold the
        // first count.
        SFTPExtension extension;
        extension.name = reader.readCountedString();
        extension.data = reader.readCountedString();
        version.extensions.push_back(std::move(extension));
    }
    return version;
}

}  // namespace

SFTPResponse SFTPResponse::decode(ByteView body)
{
    if (body.empty()) throw badMessage("Unknown SFTP packet");
    SFTPReader reader(body);
    const std::uint8_t typeByte = reader.readByte();
    const auto type = sftpPacketTypeFromByte(typeByte);
    if (!type) throw badMessage("Unknown SFTP packet");
    if (isSFTPRequestKind(*type)) throw badMessage("Unexpected SFTP packet " + std::to_string(typeByte));

    switch (*type) {
    case SFTPPacketType::version:
        return {decodeVersion(reader)};
    case SFTPPacketType::status: {
        Status status{};
        status.id = reader.readUInt32();
        status.code = reader.readUInt32();
        // Read leniently, so a STATUS without text still delivers its code, with an empty message.
        status.message = reader.readLenientText();
        return {std::move(status)};
    }
    case SFTPPacketType::handle: {
        Handle handle{};
        handle.id = reader.readUInt32();
        handle.handle = reader.readCountedBytes();
        return {std::move(handle)};
    }
    case SFTPPacketType::data: {
        Data data{};
        data.id = reader.readUInt32();
        data.data = reader.readCountedBytes();
        return {std::move(data)};
    }
    case SFTPPacketType::name:
        return {decodeName(reader)};
    case SFTPPacketType::attrs: {
        Attrs attrs{};
        attrs.id = reader.readUInt32();
        attrs.attributes = SFTPAttributes::decode(reader);
        return {std::move(attrs)};
    }
    case SFTPPacketType::extendedReply: {
        ExtendedReply reply{};
        reply.id = reader.readUInt32();
        // Kept undecoded, as the layout depends on which extended request was sent.
        reply.payload = reader.readRest();
        return {std::move(reply)};
    }
    default:
        // Every request kind was refused above.
        throw badMessage("Unknown SFTP packet");
    }
}

std::optional<std::uint32_t> SFTPResponse::requestId() const noexcept
{
    return std::visit(
        [](const auto& response) -> std::optional<std::uint32_t> {
            // Version has no id member, so the other branch must be dropped at compile time; a
            // plain if would not compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(response)>, Version>) {
                return std::nullopt;
            } else {
                return response.id;
            }
        },
        value);
}

}  // namespace orrindel
