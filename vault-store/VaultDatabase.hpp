#pragma once

#include <vault-store/DatabaseQueue.hpp>
#include <vault-store/EntityRepository.hpp>
#include <vault-store/KeyValueRepository.hpp>
#include <vault-store/KnownHostRepository.hpp>
#include <vault-store/TombstoneRepository.hpp>
#include <vault-store/VaultClock.hpp>

#include <VaultCore/SecureBytes.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace orrindel {

// The open, keyed vault database. Copies share the one connection, which
// closes when the last copy (or repository made from one) is released.
class VaultDatabase final {
public:
    // Opens or creates the file, keys it with key (the caller may wipe key
    // afterwards), proves the key and migrates the schema to the latest
    // version. A wrong key throws DatabaseError with SQLITE_NOTADB (26) and
    // leaves the file untouched.
    VaultDatabase(const std::filesystem::path& path, const SecureBytes& key, VaultClock clock = systemVaultClock());

    const std::shared_ptr<DatabaseQueue>& dbQueue() const noexcept { return dbQueue_; }
    const VaultClock& clock() const noexcept { return clock_; }

    // One reading of clock in the store's timestamp text.
    std::string timestampText() const { return timestampNow(clock_); }

    template <VaultEntityRecord R>
    EntityRepository<R> repository() const {
        return EntityRepository<R>(dbQueue_, clock_);
    }
    KnownHostRepository knownHosts() const { return KnownHostRepository(dbQueue_, clock_); }
    TombstoneRepository tombstones() const { return TombstoneRepository(dbQueue_); }
    KeyValueRepository settings() const { return KeyValueRepository(dbQueue_, KeyValueTable::appSetting); }
    KeyValueRepository meta() const { return KeyValueRepository(dbQueue_, KeyValueTable::meta); }

private:
    VaultClock clock_;
    std::shared_ptr<DatabaseQueue> dbQueue_;
};

}  // namespace orrindel
