#pragma once

#include <SSHEngine/HostKeyPrompt.hpp>
#include <SSHEngine/KnownHostEntry.hpp>
#include <SSHEngine/KnownHostStore.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orrindel {

// Trust on first use: the first key seen for a host name, port and key type
// is shown to the user and stored once accepted; later the same key is
// trusted silently; another key for the triple is shown as a changed key and
// replaces the stored one once accepted. A value: copies share the store and
// the prompt.
class HostKeyVerifier {
public:
    using TextSource = std::function<std::string()>;

    // `now` defaults to the current UTC time as "2025-03-04T05:06:07.089Z".
    HostKeyVerifier(std::shared_ptr<KnownHostStore> store, std::shared_ptr<HostKeyPrompt> prompt, TextSource newID);
    HostKeyVerifier(std::shared_ptr<KnownHostStore> store, std::shared_ptr<HostKeyPrompt> prompt, TextSource now,
                    TextSource newID);

    static std::string defaultNow();

    const std::shared_ptr<KnownHostStore>& store() const noexcept { return store_; }
    const std::shared_ptr<HostKeyPrompt>& prompt() const noexcept { return prompt_; }

    // Throws what the store throws. When a save or update fails because
    // another verification stored the same key meanwhile, the key is trusted.
    asio::awaitable<HostKeyVerdict> verify(std::string hostname, std::int64_t port, std::string keyType,
                                           Bytes publicKey) const;

    // The key types this engine can verify that are already trusted for the
    // host name and port, to be offered first in the key exchange
    // (hostKeyAlgorithmPreference).
    asio::awaitable<std::vector<std::string>> knownKeyTypes(std::string hostname, std::int64_t port) const;

private:
    std::shared_ptr<KnownHostStore> store_;
    std::shared_ptr<HostKeyPrompt> prompt_;
    TextSource now_;
    TextSource newID_;
};

}  // namespace orrindel
