#include <SSHEngine/sftp/SFTPAttributes.hpp>

#include <SSHEngine/sftp/SFTPReader.hpp>

namespace orrindel {
namespace {

// An extended attribute is two strings: a type and its data.
constexpr std::size_t kMinExtendedPairSize = 8;

}  // namespace

SFTPAttributes SFTPAttributes::decode(SFTPReader& reader)
{
    SFTPAttributes attributes;
    const std::uint32_t flags = reader.readUInt32();
    if ((flags & kSFTPAttrSize) != 0) attributes.size = reader.readUInt64();
    // Owner and group ids.
    if ((flags & kSFTPAttrOwnerGroup) != 0) reader.skip(8);
    if ((flags & kSFTPAttrPermissions) != 0) attributes.permissions = reader.readUInt32();
    if ((flags & kSFTPAttrTimes) != 0) {
        reader.skip(4);  // access time
        attributes.mtime = reader.readUInt32();
    }
    if ((flags & kSFTPAttrExtended) != 0) {
        const std::uint32_t count = reader.readUInt32();
        reader.requireRoomFor(count, kMinExtendedPairSize);
        for (std::uint32_t i = 0; i < count; ++i) {
            reader.skipCounted();
            reader.skipCounted();
        }
    }
    return attributes;
}

}  // namespace orrindel
