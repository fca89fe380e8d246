#pragma once

#include <SSHEngine/KnownHostEntry.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orrindel {

// Where known hosts live. Each operation may throw the store's own errors.
class KnownHostStore {
public:
    virtual ~KnownHostStore() = default;

    // The entry with exactly this host name, port and key type.
    virtual asio::awaitable<std::optional<KnownHostEntry>> lookup(std::string hostname, std::int64_t port,
                                                                   std::string keyType) = 0;
    virtual asio::awaitable<void> save(KnownHostEntry entry) = 0;
    // Replaces every field of the stored entry with the same id.
    virtual asio::awaitable<void> update(KnownHostEntry entry) = 0;
};

}  // namespace orrindel
