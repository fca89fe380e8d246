/*
 * Maps raw codes with one range check, as the enumerators run without gaps.
 */
#include <SSHEngine/sftp/SFTPStatus.hpp>

namespace orrindel {

std::optional<SFTPStatus> sftpStatusFromRaw(std::uint32_t raw) noexcept
{
    if (raw > static_cast<std::uint32_t>(SFTPStatus::opUnsupported)) return std::nullopt;
    return static_cast<SFTPStatus>(raw);
}

}  // namespace orrindel
