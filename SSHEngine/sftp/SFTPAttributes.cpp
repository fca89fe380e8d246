#include <SSHEngine/sftp/SFTPAttributes.hpp>

#include <SSHEngine/sftp/SFTPReader.hpp>

namespace orrindel {

SFTPAttributes SFTPAttributes::decode(SFTPReader& reader) noexcept
{
    SFTPAttributes attributes;
    std::uint32_t flags = 0;
    if (!reader.tryReadUInt32(flags)) return attributes;
    if ((flags & kSFTPAttrSize) != 0) {
        std::uint64_t size = 0;
        if (reader.tryReadUInt64(size)) attributes.size = size;
    }
    if ((flags & kSFTPAttrOwnerGroup) != 0) {
        if (reader.trySkip(4)) reader.trySkip(4);
    }
    if ((flags & kSFTPAttrPermissions) != 0) {
        std::uint32_t permissions = 0;
        if (reader.tryReadUInt32(permissions)) attributes.permissions = permissions;
    }
    if ((flags & kSFTPAttrTimes) != 0) {
        std::uint32_t mtime = 0;
        if (reader.trySkip(4) && reader.tryReadUInt32(mtime)) attributes.mtime = mtime;
    }
    return attributes;
}

}  // namespace orrindel
