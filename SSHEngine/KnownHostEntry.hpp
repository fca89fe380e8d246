#pragma once

#include <cstdint>
#include <string>

namespace orrindel {

// A stored known host as the engine sees it. Its identity is
// (hostname, port, keyType); publicKey is the key blob in padded standard
// Base64.
struct KnownHostEntry {
    std::string id;
    std::string hostname;
    std::int64_t port = 0;
    std::string keyType;
    std::string fingerprint;
    std::string publicKey;
    std::string firstSeen;

    bool operator==(const KnownHostEntry&) const = default;
};

enum class HostKeyVerdict { trusted, rejected };

}  // namespace orrindel
