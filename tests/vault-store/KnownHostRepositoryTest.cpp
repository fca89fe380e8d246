/*
 * Stores known host keys, at most one per hostname, port and key type, and reads them back by id
 * with fetch or by that triple with find. insert takes firstSeen from the clock when it is empty,
 * update writes the record as given, and remove leaves a tombstone while freeing the triple for a
 * new row.
 */
#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace orrindel {
namespace {

using test::await;
using test::awaitable;
using test::knownHostRecord;

constexpr const char* t0 = "2025-01-02T09:05:03.007Z";

class KnownHostRepositoryTest : public test::VaultTest {
protected:
    KnownHostRepository knownHosts() { return db().knownHosts(); }

    // The order is whatever fetchAll returns, so a test that compares several entries sorts them
    // first.
    std::vector<TombstoneRecord> tombstones() { return await(db().tombstones().fetchAll(awaitable)); }
};

TEST_F(KnownHostRepositoryTest, InsertFillsOnlyAnEmptyFirstSeen) {
    const auto filled = await(knownHosts().insert(knownHostRecord("a", "example.org", "ssh-ed25519"), awaitable));
    EXPECT_EQ(filled.firstSeen, t0);
    // Another key type is needed here, because record a already holds the ssh-ed25519 triple for
    // this host.
    auto given = knownHostRecord("b", "example.org", "ecdsa-sha2-nistp256");
    // A value that is not empty is kept without being parsed, so even this text passes.
    given.firstSeen = "whenever";
    EXPECT_EQ(await(knownHosts().insert(given, awaitable)).firstSeen, "whenever");

    EXPECT_EQ(await(knownHosts().fetch("a", awaitable))->firstSeen, t0);
    EXPECT_EQ(await(knownHosts().fetch("b", awaitable))->firstSeen, "whenever");
    EXPECT_EQ(await(knownHosts().fetchAll(awaitable)).size(), 2u);
}

TEST_F(KnownHostRepositoryTest, OneKeyPerHostPortAndKeyType) {
    await(knownHosts().insert(knownHostRecord("a", "example.org", "ssh-ed25519"), awaitable));
    try {
        // The id b is new, so the clash lies in the triple alone. The refusal reaches the caller
        // as a DatabaseError carrying the database's result code.
        await(knownHosts().insert(knownHostRecord("b", "example.org", "ssh-ed25519"), awaitable));
        FAIL() << "second key for the same triple stored";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), 19);
    }
    EXPECT_FALSE(await(knownHosts().fetch("b", awaitable)));
}

TEST_F(KnownHostRepositoryTest, FindMatchesExactlyAndOnlyTheTriple) {
    await(knownHosts().insert(knownHostRecord("a", "example.org", "ssh-ed25519"), awaitable));
    // The first row is the stored triple, and each of the others differs from it in one part:
    // letter case, a leading space, the port or the key type. find does not normalise names, so a
    // caller has to look up the same spelling it stored.
    const std::vector<std::tuple<std::string, std::int64_t, std::string, bool>> cases{
        {"example.org", 22, "ssh-ed25519", true},          {"Example.org", 22, "ssh-ed25519", false},
        {" example.org", 22, "ssh-ed25519", false},        {"example.org", 2222, "ssh-ed25519", false},
        {"example.org", 22, "ecdsa-sha2-nistp256", false},
    };
    for (const auto& [hostname, port, keyType, found] : cases) {
        const auto result = await(knownHosts().find(hostname, port, keyType, awaitable));
        EXPECT_EQ(result.has_value(), found) << "'" << hostname << "' " << port << " " << keyType;
        // The id is read only when there is a result. A wrong miss is already reported above, and
        // the loop goes on to the next case.
        if (result) {
            EXPECT_EQ(result->id, "a");
        }
    }
}

TEST_F(KnownHostRepositoryTest, UpdateRewritesTheRowExactlyAndNeedsTheRow) {
    await(knownHosts().insert(knownHostRecord("a", "example.org", "ssh-ed25519"), awaitable));
    // The id stays the same and selects the row to rewrite. Unlike insert, update leaves the clock
    // out of it and replaces firstSeen with the older date given here.
    auto changed = knownHostRecord("a", "example.org", "ssh-ed25519");
    changed.fingerprint = "SHA256:new";
    changed.publicKey = "AAAAnew";
    changed.firstSeen = "2020-01-01T00:00:00Z";
    await(knownHosts().update(changed, awaitable));

    const auto stored = await(knownHosts().fetch("a", awaitable));
    EXPECT_EQ(stored->fingerprint, "SHA256:new");
    EXPECT_EQ(stored->publicKey, "AAAAnew");
    EXPECT_EQ(stored->firstSeen, "2020-01-01T00:00:00Z");

    // An unknown id throws instead of inserting the record.
    EXPECT_THROW(await(knownHosts().update(knownHostRecord("gone", "x", "y"), awaitable)), RecordNotFoundError);
    EXPECT_FALSE(await(knownHosts().fetch("gone", awaitable)));
}

TEST_F(KnownHostRepositoryTest, DeleteLeavesAKnownHostTombstoneAndFreesTheTriple) {
    await(knownHosts().insert(knownHostRecord("a", "example.org", "ssh-ed25519"), awaitable));
    await(knownHosts().remove("a", awaitable));
    EXPECT_FALSE(await(knownHosts().find("example.org", 22, "ssh-ed25519", awaitable)));
    clock_.advance(std::chrono::milliseconds(5));
    // The row is already gone, but the second remove renews its tombstone: 03.007 plus 5
    // milliseconds gives 03.012. The id that never existed gets one with the same stamp.
    await(knownHosts().remove("a", awaitable));
    await(knownHosts().remove("never", awaitable));
    // The triple is free again because only stored rows count for uniqueness. Reusing it under id
    // b leaves the tombstone of a in place.
    await(knownHosts().insert(knownHostRecord("b", "example.org", "ssh-ed25519"), awaitable));

    std::vector<std::string> lines;
    for (const auto& t : tombstones()) lines.push_back(t.entity + "|" + t.id + "|" + t.deletedAt);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"known_host|a|2025-01-02T09:05:03.012Z",
                                               "known_host|never|2025-01-02T09:05:03.012Z"}));
}

}  // namespace
}  // namespace orrindel
