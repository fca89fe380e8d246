#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {

struct DiscoveredKey {
    enum class Status { importable, encrypted };

    std::filesystem::path url;
    std::string name;  // the file name
    Status status = Status::importable;
    std::optional<std::string> publicLine;  // without comment; none when encrypted
    std::optional<std::string> algorithm;

    friend bool operator==(const DiscoveredKey&, const DiscoveredKey&) = default;
};

namespace SSHKeyDiscovery {

// Files larger than this are not keys; they are not read.
inline constexpr std::uintmax_t maxKeyFileSize = 1024 * 1024;

// The OpenSSH private keys directly inside directory, in file-name order
// (byte order), skipping hidden entries, "*.pub", "known_hosts", "config",
// "authorized_keys", anything that is not a regular file (after following
// symbolic links) and anything that does not read as a supported key.
// A directory that cannot be listed gives an empty list.
std::vector<DiscoveredKey> scan(const std::filesystem::path& directory);

}  // namespace SSHKeyDiscovery

}  // namespace orrindel
