#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orrindel {

class SFTPReader;

// Flag bits of an attribute block.
inline constexpr std::uint32_t kSFTPAttrSize = 0x01;
inline constexpr std::uint32_t kSFTPAttrOwnerGroup = 0x02;
inline constexpr std::uint32_t kSFTPAttrPermissions = 0x04;
inline constexpr std::uint32_t kSFTPAttrTimes = 0x08;
inline constexpr std::uint32_t kSFTPAttrExtended = 0x80000000;

// What the client keeps of an attribute block; owner, group, access time and
// extended attributes are skipped. permissions holds the file-type bits too.
struct SFTPAttributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> mtime;

    // Reads one block at the reader's position: the flags, then every field
    // they announce. Throws SFTPError(badMessage, "Truncated SFTP packet")
    // when the body ends inside the block, since whatever follows it (the
    // next name of a listing) could not be found any more.
    static SFTPAttributes decode(SFTPReader& reader);

    friend bool operator==(const SFTPAttributes&, const SFTPAttributes&) = default;
};

// One entry of a NAME reply, both texts byte for byte as the server sent them:
// a file name is any bytes but "/" and NUL to a server, not necessarily
// UTF-8, and a request about the file must send the same bytes back.
// longname is the server's listing line.
struct SFTPName {
    std::string filename;
    std::string longname;
    SFTPAttributes attributes;

    friend bool operator==(const SFTPName&, const SFTPName&) = default;
};

}  // namespace orrindel
