/*
 * Inserts, updates and removes rows through the entity repositories and checks the stamps they
 * carry, the tombstones they leave and what the schema does to dependent rows. The fixture hands
 * out repositories on demand and flattens the tombstone table into sorted text, so one expectation
 * compares the whole table. Calls wrapped in await finish before the next line runs, which lets a
 * test move clock_ between two calls and tell from a stamp which of them wrote it. The last test
 * builds its own database and blocks its queue to separate the time of a call from the time of its
 * write.
 */
#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>

#include <asio/bind_executor.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace orrindel {
namespace {

using test::await;
using test::awaitable;

// The fixture clock starts at t0. t1 is one second later, the expected stamp once a test has
// advanced the clock by one second.
constexpr const char* t0 = "2025-01-02T09:05:03.007Z";
constexpr const char* t1 = "2025-01-02T09:05:04.007Z";

class EntityRepositoryTest : public test::VaultTest {
protected:
    EntityRepository<VaultRecord> vaults() { return db().repository<VaultRecord>(); }
    EntityRepository<HostRecord> hosts() { return db().repository<HostRecord>(); }

    // A line reads entity|id|deletedAt, such as "host|same|2025-01-02T09:05:04.007Z". Sorting
    // makes the result independent of the order in which fetchAll returns rows.
    std::vector<std::string> tombstones() {
        std::vector<std::string> lines;
        for (const auto& t : await(db().tombstones().fetchAll(awaitable)))
            lines.push_back(t.entity + "|" + t.id + "|" + t.deletedAt);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The statement has to yield an integer, because the result is dereferenced directly. count(*)
    // does so even on an empty table, where it gives 0.
    std::int64_t count(const std::string& sql) {
        return queue().read([&](Connection& c) { return *c.fetchInteger(sql); });
    }
};

TEST_F(EntityRepositoryTest, InsertStampsBothTimestampsWithOneReading) {
    // The returned record already carries the stamps, so a caller needs no second read to learn
    // them. The fetch below confirms that the same values reached the table.
    const auto stored = await(vaults().insert(test::vaultRecord("v"), awaitable));
    EXPECT_EQ(stored.createdAt, t0);
    EXPECT_EQ(stored.updatedAt, t0);

    const auto fetched = await(vaults().fetch("v", awaitable));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->name, "Work");
    EXPECT_EQ(fetched->createdAt, t0);
    EXPECT_EQ(fetched->updatedAt, t0);
    EXPECT_FALSE(await(vaults().fetch("nothing", awaitable)));
}

TEST_F(EntityRepositoryTest, UpdateWritesTheCallersCreatedAtAndStampsUpdatedAt) {
    auto vault = await(vaults().insert(test::vaultRecord("v"), awaitable));
    clock_.advance(std::chrono::seconds(1));
    vault.name = "Renamed";
    // The repository replaces updatedAt only. createdAt is stored as passed, even when it is no
    // timestamp, so a caller who wants to keep the original has to send back the value it read.
    vault.createdAt = "not what was stored";

    const auto stored = await(vaults().update(vault, awaitable));
    EXPECT_EQ(stored.updatedAt, t1);
    const auto fetched = await(vaults().fetch("v", awaitable));
    EXPECT_EQ(fetched->name, "Renamed");
    EXPECT_EQ(fetched->createdAt, "not what was stored");
    EXPECT_EQ(fetched->updatedAt, t1);
}

TEST_F(EntityRepositoryTest, UpdateOfAMissingRowIsNotFoundAndCreatesNothing) {
    // The id has existed and been removed, so this also shows that update does not bring a deleted
    // row back.
    await(vaults().insert(test::vaultRecord("v"), awaitable));
    await(vaults().remove("v", awaitable));
    EXPECT_THROW(await(vaults().update(test::vaultRecord("v"), awaitable)), RecordNotFoundError);
    EXPECT_TRUE(await(vaults().fetchAll(awaitable)).empty());
}

TEST_F(EntityRepositoryTest, DeleteAlwaysLeavesOneTombstonePerTableAndId) {
    await(vaults().insert(test::vaultRecord("v"), awaitable));
    await(hosts().insert(test::hostRecord("same", "v"), awaitable));
    await(db().repository<ForwardingRuleRecord>().insert(test::ruleRecord("other", "same"), awaitable));

    // Neither this remove nor the next matches a row, yet both record a tombstone. The rule id
    // "same" is also the host's id, and the two entries stay apart because the table name is part
    // of the key.
    await(hosts().remove("never-existed", awaitable));
    await(db().repository<ForwardingRuleRecord>().remove("same", awaitable));
    await(hosts().remove("same", awaitable));
    clock_.advance(std::chrono::seconds(1));
    // The host is already gone, but removing it again moves its tombstone from t0 to t1 instead of
    // adding a second one.
    await(hosts().remove("same", awaitable));

    EXPECT_EQ(tombstones(),
              (std::vector<std::string>{"forwarding_rule|same|" + std::string(t0),
                                        "host|never-existed|" + std::string(t0), "host|same|" + std::string(t1)}));
    // The host's rule went with it, through the schema, without a tombstone.
    EXPECT_EQ(count("SELECT count(*) FROM forwarding_rule"), 0);

    // A new row may reuse a deleted identifier; the tombstone stays.
    await(hosts().insert(test::hostRecord("same", "v"), awaitable));
    EXPECT_EQ(tombstones().size(), 3u);
}

TEST_F(EntityRepositoryTest, RowsRemovedOrClearedByTheSchemaGetNoTombstone) {
    await(vaults().insert(test::vaultRecord("v"), awaitable));
    await(vaults().insert(test::vaultRecord("w"), awaitable));
    await(db().repository<HostGroupRecord>().insert(test::groupRecord("g", "v", std::nullopt), awaitable));
    await(db().repository<KeyRecord>().insert(test::keyRecord("k"), awaitable));
    await(db().repository<IdentityRecord>().insert(test::identityRecord("i", "k"), awaitable));
    // This host lives in vault v and group g and disappears with the vault. The one in w survives,
    // but refers to it as jump host and to identity i, whose key is deleted below.
    auto jump = test::hostRecord("in-v", "v");
    jump.groupId = "g";
    await(hosts().insert(jump, awaitable));
    auto outside = test::hostRecord("in-w", "w");
    outside.jumpHostId = "in-v";
    outside.identityId = "i";
    await(hosts().insert(outside, awaitable));
    clock_.advance(std::chrono::seconds(1));

    // Removing v takes group g and host in-v along and clears the jump host of in-w; removing k
    // clears the key of identity i. Only the two ids passed to remove get a tombstone.
    await(vaults().remove("v", awaitable));
    await(db().repository<KeyRecord>().remove("k", awaitable));

    EXPECT_EQ(tombstones(), (std::vector<std::string>{"key|k|" + std::string(t1), "vault|v|" + std::string(t1)}));
    EXPECT_EQ(count("SELECT count(*) FROM host_group"), 0);
    const auto remaining = await(hosts().fetchAll(awaitable));
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining[0].id, "in-w");
    EXPECT_FALSE(remaining[0].jumpHostId);
    EXPECT_EQ(remaining[0].updatedAt, t0);  // cleared by the schema, not restamped
    const auto identity = await(db().repository<IdentityRecord>().fetch("i", awaitable));
    EXPECT_FALSE(identity->keyId);
    EXPECT_EQ(identity->updatedAt, t0);
}

TEST_F(EntityRepositoryTest, AFailingTombstoneWriteRollsTheDeleteBack) {
    await(vaults().insert(test::vaultRecord("v"), awaitable));
    await(hosts().insert(test::hostRecord("h", "v"), awaitable));
    // A temporary trigger exists only on the connection that created it, so it is installed
    // through the same queue that later runs the remove.
    queue().write([](Connection& c) {
        c.execute(
            "CREATE TEMP TRIGGER refuse_tombstones BEFORE INSERT ON tombstone "
            "BEGIN SELECT RAISE(ABORT, 'tombstones refused'); END");
    });

    EXPECT_THROW(await(vaults().remove("v", awaitable)), DatabaseError);
    // The vault and the host that would have gone with it are both still there, so the delete, its
    // cascade and the tombstone share one transaction.
    EXPECT_TRUE(await(vaults().fetch("v", awaitable)));
    EXPECT_TRUE(await(hosts().fetch("h", awaitable)));
    EXPECT_TRUE(tombstones().empty());
}

TEST_F(EntityRepositoryTest, TheClockIsReadOnTheCallingThreadBeforeTheWriteIsQueued) {
    // The clock lambda below writes to this variable by reference, so it is declared before the
    // database and outlives it.
    std::thread::id clockThread;
    const auto base = clock_.clock();
    VaultDatabase database(dir_ / "other.db", test::testKey(), [&] {
        clockThread = std::this_thread::get_id();
        return base();
    });
    await(database.repository<VaultRecord>().insert(test::vaultRecord("v"), awaitable));
    EXPECT_EQ(clockThread, std::this_thread::get_id());

    // Hold the queue, ask for an insert, move the clock, then let the queue go:
    // the stamp is the time of the call.
    std::promise<void> release;
    // The read occupies the queue until release is set, so the insert below cannot be written yet.
    // share() makes the captured gate copyable, which a plain future is not.
    auto held = database.dbQueue()->asyncRead([gate = release.get_future().share()](Connection&) { gate.wait(); },
                                              asio::use_future);
    asio::io_context io;
    VaultRecord stored;
    // The handler is bound to io and runs inside io.run() on this thread, so stored needs no lock.
    database.repository<VaultRecord>().insert(
        test::vaultRecord("w"), asio::bind_executor(io, [&](std::exception_ptr error, VaultRecord record) {
            EXPECT_FALSE(error);
            stored = std::move(record);
        }));
    // The clock has to move before the release. The other way round, the write could finish while
    // the clock still showed t0, and the test would pass even if the stamp were taken at write
    // time.
    clock_.advance(std::chrono::seconds(1));
    release.set_value();
    held.get();
    io.run();
    EXPECT_EQ(stored.createdAt, t0);
    EXPECT_EQ(await(database.repository<VaultRecord>().fetch("w", awaitable))->updatedAt, t0);
}

}  // namespace
}  // namespace orrindel
