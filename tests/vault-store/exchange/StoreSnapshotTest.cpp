/*
 * Reads a store back as a payload for export and as the local state a merge starts from, and
 * checks both against known content. The two readers must agree on the rows they share. The tests
 * go from an empty store to a full one and then to one whose tables are dropped one after the
 * other, which shows what a read tolerates and what it does not.
 */
#include "ExchangeTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/exchange/StoreSnapshot.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

using test::await;
using test::ExchangeTest;

class StoreSnapshotTest : public ExchangeTest {};

TEST_F(StoreSnapshotTest, AnEmptyStoreGivesEmptyListsAndItsInstallId) {
    const auto db = openStore("empty");
    // Written with plain SQL so that the store has an install id and no other content.
    db.dbQueue()->write(
        [](Connection& c) { c.execute("INSERT INTO meta (key, value) VALUES ('install_id', 'ID-1')"); });

    const auto payload = test::snapshotOf(db);
    EXPECT_EQ(payload, (VaultPayload{.schemaVersion = 1, .installId = "ID-1"}));
    EXPECT_EQ(await(VaultStore::loadLocalState(db)), LocalVaultState{});
}

TEST_F(StoreSnapshotTest, CarriesEveryRowAsStoredWithSettingsAsText) {
    const auto db = openStore("full");
    const auto sample = testing::samplePayload();
    test::seedStore(db, sample);

    const auto payload = test::snapshotOf(db);
    EXPECT_EQ(payload.schemaVersion, 1);
    EXPECT_EQ(payload.installId, sample.installId);
    EXPECT_EQ(payload.vaults, sample.vaults);
    EXPECT_EQ(payload.keys, sample.keys);  // private keys and passphrases unchanged
    EXPECT_EQ(payload.identities, sample.identities);
    EXPECT_EQ(payload.groups, sample.groups);
    EXPECT_EQ(payload.forwardingRules, sample.forwardingRules);
    EXPECT_EQ(payload.knownHosts, sample.knownHosts);
    // Only the number of tombstones is compared with the sample; their content is checked below
    // only for agreement between the two readers.
    EXPECT_EQ(payload.tombstones.size(), sample.tombstones.size());

    // Commands kept exactly; none, and an empty text, both leave the member out.
    ASSERT_EQ(payload.hosts.size(), 3u);
    EXPECT_EQ(payload.hosts[0].initialCommands, "cd /srv/app\nls -la");
    EXPECT_EQ(payload.hosts[1].initialCommands, std::nullopt);
    EXPECT_EQ(payload.hosts[2].initialCommands, std::nullopt);

    // The store keeps settings as text, so typed values do not come back typed: a flag reads as
    // "true" and a number as "13".
    const std::map<std::string, JSONScalar> settings{{"cursorBlink", std::string("true")},
                                                     {"terminal.fontSize", std::string("13")},
                                                     {"terminal.lineSpacing", std::string("1.25")},
                                                     {"theme", std::string("Solarisé/dark")}};
    EXPECT_EQ(payload.settings, settings);

    const auto local = await(VaultStore::loadLocalState(db));
    // The local state is filled by position, so the order here must follow the order of its
    // members. It has neither settings nor install id.
    EXPECT_EQ(local, (LocalVaultState{payload.vaults, payload.identities, payload.keys, payload.hosts, payload.groups,
                                      payload.forwardingRules, payload.knownHosts, payload.tombstones}));
}

TEST_F(StoreSnapshotTest, OnlyTheInstallIdMayFailToRead) {
    const auto db = openStore("broken");
    test::seedStore(db, testing::samplePayload());

    // The loss of meta costs the snapshot its install id and nothing else; the three hosts are
    // still read.
    db.dbQueue()->write([](Connection& c) { c.execute("DROP TABLE meta"); });
    const auto payload = test::snapshotOf(db);
    EXPECT_EQ(payload.installId, "");
    EXPECT_EQ(payload.hosts.size(), 3u);

    // A missing row table must fail both readers. A snapshot that silently left the rules out
    // would look complete and could be exported or merged as such.
    db.dbQueue()->write([](Connection& c) { c.execute("DROP TABLE forwarding_rule"); });
    EXPECT_THROW(test::snapshotOf(db), DatabaseError);
    EXPECT_THROW(await(VaultStore::loadLocalState(db)), DatabaseError);
}

}  // namespace
}  // namespace orrindel
