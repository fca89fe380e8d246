/*
 * Checks type bytes against the ranges in use, which must be kept in step with the enumerators by
 * hand.
 */
#include <SSHEngine/sftp/SFTPPacketType.hpp>

namespace orrindel {

std::optional<SFTPPacketType> sftpPacketTypeFromByte(std::uint8_t byte) noexcept
{
    if ((byte >= 1 && byte <= 18) || (byte >= 101 && byte <= 105) || byte == 200 || byte == 201) {
        return static_cast<SFTPPacketType>(byte);
    }
    return std::nullopt;
}

bool isSFTPRequestKind(SFTPPacketType type) noexcept
{
    // 2 is left out: VERSION comes from the server.
    const auto byte = static_cast<std::uint8_t>(type);
    return byte == 1 || (byte >= 3 && byte <= 18) || byte == 200;
}

}  // namespace orrindel
