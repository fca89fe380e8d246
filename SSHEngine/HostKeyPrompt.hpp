#pragma once

#include <asio/awaitable.hpp>

#include <string>

namespace orrindel {

// Asks the user whether to trust a host key; true trusts it. May take as
// long as the user needs (the app answers through a OneShot).
class HostKeyPrompt {
public:
    virtual ~HostKeyPrompt() = default;

    virtual asio::awaitable<bool> confirmUnknownHost(std::string hostname, std::string keyType,
                                                     std::string fingerprint) = 0;
    // `fingerprint` is the new key's; the previous fingerprint and the
    // first-seen time are the stored entry's.
    virtual asio::awaitable<bool> confirmChangedHostKey(std::string hostname, std::string keyType,
                                                        std::string fingerprint, std::string previousFingerprint,
                                                        std::string firstSeen) = 0;
};

}  // namespace orrindel
