#pragma once

#include <cstdint>
#include <optional>

namespace orrindel {

// The status codes of an SFTP v3 STATUS reply.
enum class SFTPStatus : std::uint32_t {
    ok = 0,
    eof = 1,
    noSuchFile = 2,
    permissionDenied = 3,
    failure = 4,
    badMessage = 5,
    noConnection = 6,
    connectionLost = 7,
    opUnsupported = 8,
};

// The status of a raw code; nothing for codes of 9 and above.
std::optional<SFTPStatus> sftpStatusFromRaw(std::uint32_t raw) noexcept;

}  // namespace orrindel
