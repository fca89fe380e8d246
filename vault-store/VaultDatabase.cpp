#include <vault-store/VaultDatabase.hpp>

#include <vault-store/DatabaseKey.hpp>
#include <vault-store/VaultSchema.hpp>

namespace orrindel {

VaultDatabase::VaultDatabase(const std::filesystem::path& path, const SecureBytes& key, VaultClock clock)
    : clock_(std::move(clock)), dbQueue_(DatabaseQueue::open(path, keyedConfiguration(key))) {
    // Nothing has read the file yet: this is where a wrong key shows.
    dbQueue_->read([](Connection& db) { db.fetchInteger("SELECT count(*) FROM sqlite_master"); });
    vaultMigrator().migrate(*dbQueue_);
}

}  // namespace orrindel
