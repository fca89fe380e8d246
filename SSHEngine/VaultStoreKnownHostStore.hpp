#pragma once

#include <SSHEngine/KnownHostStore.hpp>

#include <vault-store/KnownHostRepository.hpp>

namespace orrindel {

// The known hosts of the vault database. Fields map one to one between
// KnownHostEntry and KnownHostRecord; the repository's errors pass through
// unchanged.
class VaultStoreKnownHostStore final : public KnownHostStore {
public:
    explicit VaultStoreKnownHostStore(KnownHostRepository repository) : repository_(std::move(repository)) {}

    asio::awaitable<std::optional<KnownHostEntry>> lookup(std::string hostname, std::int64_t port,
                                                           std::string keyType) override;
    asio::awaitable<void> save(KnownHostEntry entry) override;
    asio::awaitable<void> update(KnownHostEntry entry) override;

private:
    KnownHostRepository repository_;
};

}  // namespace orrindel
