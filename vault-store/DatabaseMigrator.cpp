/*
 * Brings a database's schema up to date by running, through the queue, the registered migrations
 * whose identifiers schema_migration does not hold yet.
 */
#include <vault-store/DatabaseMigrator.hpp>

#include <algorithm>
#include <stdexcept>

namespace orrindel {

void DatabaseMigrator::registerMigration(std::string identifier, Migration migration) {
    const bool known = std::any_of(migrations_.begin(), migrations_.end(),
                                   [&](const Entry& entry) { return entry.identifier == identifier; });
    // migrate reads the applied list only once, so a duplicate would run again and then fail on
    // the table's primary key.
    if (known) throw std::logic_error("migration registered twice: " + identifier);
    migrations_.push_back({std::move(identifier), std::move(migration)});
}

// Waits for the queue's worker at each step, so a call made on that worker throws
// std::logic_error.
void DatabaseMigrator::migrate(DatabaseQueue& queue) const {
    queue.write([](Connection& db) {
        db.execute("CREATE TABLE IF NOT EXISTS schema_migration (identifier TEXT NOT NULL PRIMARY KEY)");
    });
    const auto applied = queue.read([](Connection& db) { return appliedIdentifiers(db); });
    for (const auto& entry : migrations_) {
        if (std::find(applied.begin(), applied.end(), entry.identifier) != applied.end()) continue;
        queue.write([&entry](Connection& db) {
            // SQLite switches this off at each COMMIT or ROLLBACK, so it is set inside every
            // migration's transaction.
            db.execute("PRAGMA defer_foreign_keys = ON");
            entry.migration(db);
            db.execute("INSERT INTO schema_migration (identifier) VALUES (?)", {entry.identifier});
        });
    }
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(Connection& db) {
    std::vector<std::string> identifiers;
    db.forEachRow("SELECT identifier FROM schema_migration", {},
                  [&](const Row& row) { identifiers.push_back(row.text(0)); });
    return identifiers;
}

}  // namespace orrindel
