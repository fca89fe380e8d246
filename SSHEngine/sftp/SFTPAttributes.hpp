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

// What the client keeps of an attribute block; owner, group and access time
// are skipped. permissions holds the file-type bits too.
struct SFTPAttributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> mtime;

    // Reads one block at the reader's position. Never fails: a field whose
    // bytes are missing stays absent.
    static SFTPAttributes decode(SFTPReader& reader) noexcept;

    friend bool operator==(const SFTPAttributes&, const SFTPAttributes&) = default;
};

// One entry of a NAME reply; longname is the server's listing line as sent.
struct SFTPName {
    std::string filename;
    std::string longname;
    SFTPAttributes attributes;

    friend bool operator==(const SFTPName&, const SFTPName&) = default;
};

}  // namespace orrindel
