#pragma once

#include <vault-store/DatabaseQueue.hpp>

#include <functional>
#include <string>
#include <vector>

namespace orrindel {

// Named schema migrations, applied once each, in registration order. Applied
// identifiers are recorded in the table "schema_migration" of the same
// database, inside the migration's own transaction.
class DatabaseMigrator {
public:
    using Migration = std::function<void(Connection&)>;

    void registerMigration(std::string identifier, Migration migration);

    // Runs every registered migration not yet applied, each in its own write
    // transaction with foreign-key checks deferred to its end. A failing
    // migration rolls back alone and its error is thrown; earlier ones stay.
    void migrate(DatabaseQueue& queue) const;

    static std::vector<std::string> appliedIdentifiers(Connection& db);

private:
    struct Entry {
        std::string identifier;
        Migration migration;
    };
    std::vector<Entry> migrations_;
};

}  // namespace orrindel
