/*
 * Runs small migrations against a real database file and checks what the migrator has recorded and
 * which tables exist afterwards. The tests cover order, running once, rollback of a failed step,
 * foreign keys and duplicate names. Migrators are rebuilt or reused over one queue, so whatever is
 * remembered between runs has to come from the database.
 */
#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/DatabaseMigrator.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using Identifiers = std::vector<std::string>;

class DatabaseMigratorTest : public ::testing::Test {
protected:
    // Reads the recorded identifiers back through the queue; the tests rely on them arriving in
    // the order in which they were applied.
    Identifiers applied() {
        return queue_->read([](Connection& db) { return DatabaseMigrator::appliedIdentifiers(db); });
    }
    bool tableExists(const std::string& name) {
        return queue_->read([&](Connection& db) {
            return *db.fetchInteger("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {name}) ==
                   1;
        });
    }

    fixtures::TempDir dir_;
    // Declared after dir_, so it opens inside an existing folder and is destroyed before that
    // folder's object.
    std::shared_ptr<DatabaseQueue> queue_ = DatabaseQueue::open(dir_ / "m.db");
};

TEST_F(DatabaseMigratorTest, AppliesEachMigrationOnceInRegistrationOrder) {
    std::vector<std::string> runs;
    // Each call builds a new migrator, so the second migrate can only learn from the database that
    // nothing is left to do. The names sort opposite to their registration, and the second step
    // alters the table made by the first, so alphabetical order would fail.
    auto migrator = [&] {
        DatabaseMigrator m;
        m.registerMigration("b-first", [&](Connection& db) {
            runs.push_back("b-first");
            db.execute("CREATE TABLE one (x)");
        });
        m.registerMigration("a-second", [&](Connection& db) {
            runs.push_back("a-second");
            db.execute("ALTER TABLE one ADD COLUMN y");
        });
        return m;
    };
    migrator().migrate(*queue_);
    migrator().migrate(*queue_);

    EXPECT_EQ(runs, (Identifiers{"b-first", "a-second"}));
    EXPECT_EQ(applied(), (Identifiers{"b-first", "a-second"}));
}

TEST_F(DatabaseMigratorTest, AFailingMigrationRollsBackAloneAndIsRetriedNextTime) {
    // Captured by reference, so flipping it later repairs the second migration without registering
    // different ones.
    bool breakSecond = true;
    auto migrator = [&] {
        DatabaseMigrator m;
        m.registerMigration("first", [](Connection& db) { db.execute("CREATE TABLE one (x)"); });
        m.registerMigration("second", [&](Connection& db) {
            // Succeeds before the failing insert, which makes the rollback visible: table two must
            // be gone again.
            db.execute("CREATE TABLE two (x)");
            if (breakSecond) db.execute("INSERT INTO nowhere VALUES (1)");
        });
        m.registerMigration("third", [](Connection& db) { db.execute("CREATE TABLE three (x)"); });
        return m;
    };

    // The first migration stays committed, the second leaves nothing behind and the third is never
    // attempted.
    EXPECT_THROW(migrator().migrate(*queue_), DatabaseError);
    EXPECT_EQ(applied(), (Identifiers{"first"}));
    EXPECT_TRUE(tableExists("one"));
    EXPECT_FALSE(tableExists("two"));
    EXPECT_FALSE(tableExists("three"));

    breakSecond = false;
    migrator().migrate(*queue_);
    EXPECT_EQ(applied(), (Identifiers{"first", "second", "third"}));
    EXPECT_TRUE(tableExists("three"));
}

TEST_F(DatabaseMigratorTest, ForeignKeysAreCheckedAtTheEndOfEachMigration) {
    DatabaseMigrator m;
    m.registerMigration("tables", [](Connection& db) {
        db.execute("CREATE TABLE parent (id TEXT PRIMARY KEY)");
        db.execute("CREATE TABLE child (parent_id TEXT REFERENCES parent(id))");
        // Child first: fine, because the parent exists when the migration ends.
        db.execute("INSERT INTO child VALUES ('p')");
        db.execute("INSERT INTO parent VALUES ('p')");
    });
    // No parent row "nobody" ever appears, so the check at the end fails this migration while
    // "tables" remains applied.
    m.registerMigration("dangling", [](Connection& db) { db.execute("INSERT INTO child VALUES ('nobody')"); });

    EXPECT_THROW(m.migrate(*queue_), DatabaseError);
    EXPECT_EQ(applied(), (Identifiers{"tables"}));
}

TEST_F(DatabaseMigratorTest, RegisteringAnIdentifierTwiceIsAProgrammingError) {
    DatabaseMigrator m;
    m.registerMigration("v1", [](Connection&) {});
    // Refused at registration, before any database is involved, and as a logic_error rather than a
    // DatabaseError.
    EXPECT_THROW(m.registerMigration("v1", [](Connection&) {}), std::logic_error);
}

}  // namespace
}  // namespace orrindel
