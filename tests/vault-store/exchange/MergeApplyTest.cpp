#include "ExchangeTestSupport.hpp"

#include <vault-format/VaultMerge.hpp>
#include <vault-store/DatabaseError.hpp>
#include <vault-store/exchange/MergeApply.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace orrindel {
namespace {

using test::await;
using test::ExchangeTest;

const std::string t1 = "2024-01-01T00:00:00.000Z";
const std::string t2 = "2024-02-01T00:00:00.000Z";
const std::string t3 = "2024-03-01T00:00:00.000Z";
const std::string created = "2023-12-01T00:00:00.000Z";
const std::string importedVaultId = "IMPORTED-VAULT";

PayloadVault vault(std::string id, std::string updatedAt, std::string name = "vault") {
    return {std::move(id), std::move(name), VaultColor::blue, 0, created, std::move(updatedAt)};
}

PayloadKey key(std::string id, std::string updatedAt) {
    return {
        std::move(id), "key",   KeyType::ed25519,    "PEM", "ssh-ed25519 AAAA", std::nullopt, PassphrasePolicy::none,
        std::nullopt,  created, std::move(updatedAt)};
}

PayloadIdentity identity(std::string id, std::optional<std::string> keyId, std::string updatedAt) {
    return {std::move(id),    "login",      "root",  AuthMethod::key,
            std::move(keyId), std::nullopt, created, std::move(updatedAt)};
}

PayloadHost host(std::string id, std::string vaultId, std::string updatedAt) {
    return {std::move(id),
            std::move(vaultId),
            "host",
            ConnType::ssh,
            "example.org",
            22,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            {},
            0,
            created,
            std::move(updatedAt)};
}

PayloadHostGroup group(std::string id, std::string vaultId, std::optional<std::string> parentId,
                       std::string updatedAt) {
    return {std::move(id), std::move(vaultId), std::move(parentId), "group", 0, created, std::move(updatedAt)};
}

PayloadForwardingRule rule(std::string id, std::string hostId, std::string updatedAt) {
    return {std::move(id), std::move(hostId), ForwardingType::local, "127.0.0.1", 8080, "db", 5432,
            true,          created,           std::move(updatedAt)};
}

PayloadKnownHost knownHost(std::string id, std::string hostname, std::string publicKey, std::string firstSeen) {
    return {std::move(id),        std::move(hostname), 22, "ssh-ed25519", "SHA256:" + publicKey,
            std::move(publicKey), std::move(firstSeen)};
}

template <class Row>
const Row* find(const std::vector<Row>& rows, const std::string& id) {
    for (const Row& row : rows) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

class MergeApplyTest : public ExchangeTest {
protected:
    VaultDatabase storeWith(const VaultPayload& local) {
        auto db = openStore("store" + std::to_string(stores_++));
        test::seedStore(db, local);
        return db;
    }

    // Plans against the store as it is, then applies the plan.
    static MergePlan merge(const VaultDatabase& db, const VaultPayload& imported) {
        auto plan = VaultMerge::plan(imported, await(VaultStore::loadLocalState(db)), "2025-01-02T09:05:03Z",
                                     [] { return importedVaultId; });
        await(VaultStore::applyMerge(plan, db));
        return plan;
    }

private:
    int stores_ = 0;
};

struct MergeCase {
    std::string name;
    VaultPayload local;
    VaultPayload imported;
    std::function<void(const VaultPayload& after)> check;
};

TEST_F(MergeApplyTest, WritesEveryShapeOfPlan) {
    VaultPayload withLocalId;
    withLocalId.installId = "LOCAL-ID";
    withLocalId.settings = {{"theme", std::string("dark")}};

    std::vector<MergeCase> cases;
    cases.push_back(
        {"rows absent locally are inserted; settings and install id stay", withLocalId, testing::samplePayload(),
         [](const VaultPayload& after) {
             const auto sample = test::asSets(testing::samplePayload());
             const auto stored = test::asSets(after);
             EXPECT_EQ(stored.vaults, sample.vaults);
             EXPECT_EQ(stored.keys, sample.keys);
             EXPECT_EQ(stored.identities, sample.identities);
             EXPECT_EQ(stored.groups, sample.groups);
             EXPECT_EQ(stored.forwardingRules, sample.forwardingRules);
             EXPECT_EQ(stored.knownHosts, sample.knownHosts);
             EXPECT_EQ(stored.tombstones, sample.tombstones);
             EXPECT_EQ(stored.hosts.size(), 3u);
             EXPECT_EQ(stored.installId, "LOCAL-ID");
             EXPECT_EQ(stored.settings, (std::map<std::string, JSONScalar>{{"theme", std::string("dark")}}));
         }});

    VaultPayload olderVault;
    olderVault.vaults = {vault("V", t1, "local")};
    VaultPayload newerVault;
    newerVault.vaults = {vault("V", t2, "imported")};
    newerVault.vaults[0].createdAt = "2020-06-06T06:06:06.006Z";
    newerVault.vaults[0].color = VaultColor::green;
    cases.push_back({"a newer row overwrites every column, createdAt included", olderVault, newerVault,
                     [newerVault](const VaultPayload& after) { EXPECT_EQ(after.vaults, newerVault.vaults); }});
    cases.push_back({"an older row is skipped", newerVault, olderVault,
                     [newerVault](const VaultPayload& after) { EXPECT_EQ(after.vaults, newerVault.vaults); }});

    VaultPayload tombstonedHost;
    tombstonedHost.vaults = {vault("V", t1)};
    tombstonedHost.tombstones = {{"host", "H", t3}};
    VaultPayload hostFromFile;
    hostFromFile.hosts = {host("H", "V", t2)};
    cases.push_back({"a newer local tombstone hides the imported row", tombstonedHost, hostFromFile,
                     [](const VaultPayload& after) { EXPECT_TRUE(after.hosts.empty()); }});

    VaultPayload hostWithRule;
    hostWithRule.vaults = {vault("V", t1)};
    hostWithRule.hosts = {host("H", "V", t1), host("KEPT", "V", t1)};
    hostWithRule.forwardingRules = {rule("R", "H", t1), rule("R-KEPT", "KEPT", t1)};
    VaultPayload hostDeleted;
    hostDeleted.tombstones = {{"host", "H", t2}};
    cases.push_back({"a newer imported tombstone deletes the row and its rules", hostWithRule, hostDeleted,
                     [](const VaultPayload& after) {
                         ASSERT_EQ(after.hosts.size(), 1u);
                         EXPECT_EQ(after.hosts[0].id, "KEPT");
                         ASSERT_EQ(after.forwardingRules.size(), 1u);
                         EXPECT_EQ(after.forwardingRules[0].id, "R-KEPT");
                         EXPECT_EQ(after.tombstones, (std::vector<PayloadTombstone>{{"host", "H", t2}}));
                     }});

    VaultPayload dangling;
    dangling.hosts = {host("H", "V-GONE", t1)};
    dangling.hosts[0].identityId = "I-GONE";
    dangling.identities = {identity("I", "K-GONE", t1)};
    dangling.forwardingRules = {rule("R", "H-GONE", t1)};
    cases.push_back({"repaired references: Imported vault, cleared login and key, dropped rule", VaultPayload{},
                     dangling, [](const VaultPayload& after) {
                         ASSERT_EQ(after.vaults.size(), 1u);
                         EXPECT_EQ(after.vaults[0], (PayloadVault{importedVaultId, "Imported", VaultColor::purple, 0,
                                                                  "2025-01-02T09:05:03Z", "2025-01-02T09:05:03Z"}));
                         ASSERT_EQ(after.hosts.size(), 1u);
                         EXPECT_EQ(after.hosts[0].vaultId, importedVaultId);
                         EXPECT_EQ(after.hosts[0].identityId, std::nullopt);
                         ASSERT_EQ(after.identities.size(), 1u);
                         EXPECT_EQ(after.identities[0].keyId, std::nullopt);
                         EXPECT_TRUE(after.forwardingRules.empty());
                     }});

    VaultPayload localKeys;
    localKeys.knownHosts = {knownHost("KH-A", "a.example", "KEY-A", "2024-02-01T00:00:00Z"),
                            knownHost("KH-B", "b.example", "KEY-B", "2024-01-01T00:00:00Z")};
    VaultPayload fileKeys;
    fileKeys.knownHosts = {knownHost("X", "a.example", "KEY-A", "2023-01-01T00:00:00Z"),
                           knownHost("Y", "b.example", "KEY-OTHER", "2023-01-01T00:00:00Z"),
                           knownHost("Z", "c.example", "KEY-C", "2023-01-01T00:00:00Z")};
    cases.push_back(
        {"host keys: earlier first sight, conflict kept local, new key inserted", localKeys, fileKeys,
         [](const VaultPayload& after) {
             EXPECT_EQ(test::asSets(after).knownHosts,
                       (std::vector<PayloadKnownHost>{knownHost("KH-A", "a.example", "KEY-A", "2023-01-01T00:00:00Z"),
                                                      knownHost("KH-B", "b.example", "KEY-B", "2024-01-01T00:00:00Z"),
                                                      knownHost("Z", "c.example", "KEY-C", "2023-01-01T00:00:00Z")}));
         }});

    VaultPayload hostWithCommands;
    hostWithCommands.vaults = {vault("V", t1)};
    hostWithCommands.hosts = {host("H", "V", t1)};
    hostWithCommands.hosts[0].initialCommands = "uptime";
    VaultPayload hostWithout;
    hostWithout.hosts = {host("H", "V", t2)};
    cases.push_back(
        {"a host without commands clears the local ones", hostWithCommands, hostWithout, [](const VaultPayload& after) {
             ASSERT_EQ(after.hosts.size(), 1u);
             EXPECT_EQ(after.hosts[0].updatedAt, t2);
             EXPECT_EQ(after.hosts[0].initialCommands, std::nullopt);
         }});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto db = storeWith(c.local);
        merge(db, c.imported);
        c.check(test::snapshotOf(db));
    }
}

TEST_F(MergeApplyTest, AnEmptyPlanChangesNothing) {
    const auto db = storeWith(testing::samplePayload());
    const auto before = test::dumpOf(db);
    await(VaultStore::applyMerge(MergePlan{}, db));
    EXPECT_EQ(test::dumpOf(db), before);
}

// Replacing a row (delete, then insert) would fire the ON DELETE actions of
// everything below it: a vault's hosts and groups, a host's rules, a
// group's subgroups, the logins of a key, the hosts jumping through a host.
TEST_F(MergeApplyTest, UpdatesRowsInPlaceSoNothingBelowThemIsLost) {
    VaultPayload local;
    local.vaults = {vault("V", t1)};
    local.groups = {group("G", "V", std::nullopt, t1), group("SUB", "V", "G", t1)};
    local.keys = {key("K", t1)};
    local.identities = {identity("I", "K", t1)};
    local.hosts = {host("JUMP", "V", t1), host("H", "V", t1)};
    local.hosts[1].jumpHostId = "JUMP";
    local.hosts[1].groupId = "SUB";
    local.hosts[1].identityId = "I";
    local.forwardingRules = {rule("R", "H", t1)};
    const auto db = storeWith(local);

    VaultPayload imported;
    imported.vaults = {vault("V", t2, "renamed")};
    imported.groups = {group("G", "V", std::nullopt, t2)};
    imported.keys = {key("K", t2)};
    imported.hosts = {host("JUMP", "V", t2)};
    merge(db, imported);

    const auto after = test::snapshotOf(db);
    EXPECT_EQ(after.vaults[0].name, "renamed");
    ASSERT_NE(find(after.groups, "SUB"), nullptr);
    EXPECT_EQ(find(after.groups, "SUB")->parentId, "G");
    ASSERT_NE(find(after.hosts, "H"), nullptr);
    EXPECT_EQ(*find(after.hosts, "H"), local.hosts[1]);
    EXPECT_EQ(after.forwardingRules, local.forwardingRules);
    EXPECT_EQ(after.identities, local.identities);
}

TEST_F(MergeApplyTest, AHostKeyWhoseIdNamesAnotherEntryIsAddedUnderAFreshId) {
    VaultPayload local;
    local.knownHosts = {knownHost("SAME-ID", "trusted.example", "KEY-T", "2024-01-01T00:00:00Z")};
    const auto db = storeWith(local);

    VaultPayload imported;
    imported.knownHosts = {knownHost("SAME-ID", "other.example", "KEY-O", "2024-01-01T00:00:00Z")};
    merge(db, imported);

    const auto after = test::snapshotOf(db).knownHosts;
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(*find(after, "SAME-ID"), local.knownHosts[0]);
    const auto& added = after[0].id == "SAME-ID" ? after[1] : after[0];
    EXPECT_EQ(added.id.size(), 36u);
    auto expected = imported.knownHosts[0];
    expected.id = added.id;
    EXPECT_EQ(added, expected);
}

TEST_F(MergeApplyTest, ATombstoneKeepsTheLaterOfTheTwoDeletionTimes) {
    VaultPayload local;
    local.tombstones = {{"host", "A", t3}, {"host", "B", t1}};
    const auto db = storeWith(local);

    VaultPayload imported;
    imported.tombstones = {{"host", "A", t2}, {"host", "B", t2},  {"key", "C", t1},
                           {"key", "C", t2},  {"vault", "D", t2}, {"vault", "D", t1}};
    merge(db, imported);

    EXPECT_EQ(
        test::asSets(test::snapshotOf(db)).tombstones,
        (std::vector<PayloadTombstone>{{"host", "A", t3}, {"host", "B", t2}, {"key", "C", t2}, {"vault", "D", t2}}));
}

// Plans made by hand: what the apply does with any plan, whatever planned it.
TEST_F(MergeApplyTest, DeletingAVaultAlsoRemovesRowsTheSameMergeWrote) {
    VaultPayload local;
    local.vaults = {vault("V", t1), vault("OTHER", t1)};
    local.groups = {group("G", "V", std::nullopt, t1)};
    local.hosts = {host("H", "V", t1), host("ELSEWHERE", "OTHER", t1)};
    local.forwardingRules = {rule("R", "H", t1)};
    const auto db = storeWith(local);

    MergePlan plan;
    plan.resolvedHosts = {host("NEW", "V", t2)};
    plan.resolvedForwardingRules = {rule("NEW-R", "NEW", t2)};
    plan.deletions = {{"vault", "V"}, {"host", "NOT-THERE"}};
    await(VaultStore::applyMerge(plan, db));

    const auto after = test::snapshotOf(db);
    EXPECT_EQ(after.vaults, (std::vector<PayloadVault>{vault("OTHER", t1)}));
    EXPECT_EQ(after.hosts, (std::vector<PayloadHost>{host("ELSEWHERE", "OTHER", t1)}));
    EXPECT_TRUE(after.groups.empty());
    EXPECT_TRUE(after.forwardingRules.empty());
    EXPECT_TRUE(after.tombstones.empty());
}

TEST_F(MergeApplyTest, APlanThatCannotBeWrittenChangesNothing) {
    const auto db = storeWith(testing::samplePayload());
    const auto before = test::dumpOf(db);

    MergePlan danglingVault;
    danglingVault.resolvedVaults = {vault("NEW-V", t2)};
    danglingVault.resolvedHosts = {host("NEW-H", "NOWHERE", t2)};
    danglingVault.importedTombstones = {{"host", "H-1", t3}};
    EXPECT_THROW(await(VaultStore::applyMerge(danglingVault, db)), DatabaseError);  // at commit
    EXPECT_EQ(test::dumpOf(db), before);

    for (const std::string entity : {"app_setting", "meta", "known_host", "tombstone", "vault WHERE 1 --"}) {
        SCOPED_TRACE(entity);
        MergePlan unknownTable;
        unknownTable.resolvedVaults = {vault("NEW-V", t2)};
        unknownTable.deletions = {{entity, "x"}};
        EXPECT_THROW(await(VaultStore::applyMerge(unknownTable, db)), std::invalid_argument);
        EXPECT_EQ(test::dumpOf(db), before);
    }
}

}  // namespace
}  // namespace orrindel
