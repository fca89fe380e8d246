/*
 * Checks that a replace import makes a store hold what the payload holds, apart from the install
 * id, which stays the target's own. The target is first filled by previousContent(), so a leftover
 * row would show up in the comparison afterwards. One test goes the whole way from store to sealed
 * file to second store; the others hand a payload straight to applyReplace. A payload that breaks
 * a reference or repeats a key must throw and leave the target as it was.
 */
#include "ExchangeTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/exchange/ReplaceImport.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace orrindel {
namespace {

using test::await;
using test::ExchangeTest;

class ReplaceImportTest : public ExchangeTest {};

// What was in the target before must not survive a replace.
VaultPayload previousContent() {
    VaultPayload payload;
    // The one value here that outlives a successful replace; the file's own install id must not
    // overwrite it.
    payload.installId = "TARGET-ID";
    payload.vaults = {{"OLD-V", "old", VaultColor::coral, 0, "2020-01-01T00:00:00.000Z", "2020-01-01T00:00:00.000Z"}};
    payload.hosts = {{"OLD-H",
                      "OLD-V",
                      "old host",
                      ConnType::ssh,
                      "old.example",
                      22,
                      {},
                      {},
                      {},
                      "uptime",
                      {},
                      0,
                      "2020-01-01T00:00:00.000Z",
                      "2020-01-01T00:00:00.000Z"}};
    payload.knownHosts = {
        {"OLD-KH", "old.example", 22, "ssh-ed25519", "SHA256:old", "AAAAold", "2020-01-01T00:00:00Z"}};
    payload.tombstones = {{"key", "OLD-K", "2020-01-01T00:00:00.000Z"}};
    // A key the sample payload does not have. If settings were merged instead of replaced, it
    // would still be there after the import.
    payload.settings = {{"onlyHere", std::string("1")}};
    return payload;
}

TEST_F(ReplaceImportTest, SnapshotThroughAFileIntoAnotherStoreKeepsEveryRowButTheInstallId) {
    const auto source = openStore("source");
    test::seedStore(source, testing::samplePayload());
    const auto target = openStore("target");
    test::seedStore(target, previousContent());

    const auto file = dir_ / "export.orrindel";
    await(VaultBackup::exportToFile(source, file, test::secret("pass phrase"), "2025-01-02T09:05:03Z", "laptop", "1.0",
                                    test::smallMemKiB));
    const auto result = await(
        VaultBackup::importFile(file, test::secret("pass phrase"), VaultBackup::ImportMode::replace, target, "now"));
    EXPECT_EQ(result, std::nullopt);

    // The source is read again after the import, so both sides of the comparison come through the
    // same snapshot code and settings are text on both.
    auto expected = test::snapshotOf(source);
    expected.installId = "TARGET-ID";  // meta is the target's own
    EXPECT_EQ(test::asSets(test::snapshotOf(target)), test::asSets(expected));
}

TEST_F(ReplaceImportTest, APayloadThatDoesNotHoldTogetherChangesNothing) {
    // Each entry breaks one thing in a fresh copy of the sample payload, so a throw can be put
    // down to that one fault. The ids ending in 9 refer to rows the payload lacks, and the last
    // two entries collide on a key. Some faults surface only at commit, when rows have already
    // been written, so the rollback is tested too.
    const std::vector<std::pair<std::string, std::function<void(VaultPayload&)>>> faults{
        {"host in a vault the payload lacks (found at commit)", [](VaultPayload& p) { p.hosts[0].vaultId = "V-9"; }},
        {"jump host the payload lacks", [](VaultPayload& p) { p.hosts[1].jumpHostId = "H-9"; }},
        {"group parent the payload lacks", [](VaultPayload& p) { p.groups[1].parentId = "G-9"; }},
        {"login with a key the payload lacks", [](VaultPayload& p) { p.identities[0].keyId = "K-9"; }},
        {"rule of a host the payload lacks", [](VaultPayload& p) { p.forwardingRules[0].hostId = "H-9"; }},
        {"two hosts with one id", [](VaultPayload& p) { p.hosts.push_back(p.hosts[0]); }},
        {"two known hosts for one host, port and key type",
         [](VaultPayload& p) {
             auto copy = p.knownHosts[0];
             copy.id = "KH-2";
             p.knownHosts.push_back(copy);
         }},
    };
    const auto target = openStore("target");
    test::seedStore(target, previousContent());
    // One dump serves all cases: each must leave the store equal to it, so the next starts from
    // the same state.
    const auto before = test::dumpOf(target);

    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        auto payload = testing::samplePayload();
        fault(payload);
        EXPECT_THROW(await(VaultStore::applyReplace(payload, target)), DatabaseError);
        EXPECT_EQ(test::dumpOf(target), before);
    }
}

TEST_F(ReplaceImportTest, StoresSettingsAsTextAndTheLastTombstoneOfARowAsGiven) {
    const auto target = openStore("target");
    test::seedStore(target, previousContent());

    VaultPayload payload;
    payload.installId = "FOREIGN";
    // One value for each kind of scalar. The whole double 2.0 has to be stored as "2.0" and not
    // "2", which keeps it apart from an integer, and 1e300 keeps its exponent form.
    payload.settings = {{"int", std::int64_t{-3}},     {"double", 1.5}, {"whole", 2.0}, {"big", 1e300}, {"flag", false},
                        {"text", std::string("as is")}};
    // Replace means replace: the later entry wins even with an earlier time.
    payload.tombstones = {{"host", "H-1", "2024-05-01T00:00:00.000Z"}, {"host", "H-1", "2024-01-01T00:00:00.000Z"}};
    await(VaultStore::applyReplace(payload, target));

    const auto stored = test::snapshotOf(target);
    const std::map<std::string, JSONScalar> texts{{"int", std::string("-3")},     {"double", std::string("1.5")},
                                                  {"whole", std::string("2.0")},  {"big", std::string("1e+300")},
                                                  {"flag", std::string("false")}, {"text", std::string("as is")}};
    EXPECT_EQ(stored.settings, texts);
    // Two entries for the row host H-1 end up as one, and it carries January, the time of the
    // later entry, not May, the greater time.
    EXPECT_EQ(stored.tombstones, (std::vector<PayloadTombstone>{{"host", "H-1", "2024-01-01T00:00:00.000Z"}}));
    EXPECT_EQ(stored.installId, "TARGET-ID");
    // The payload has no rows of these kinds, so the old ones must be gone: an empty list clears
    // its table and does not mean "leave as is".
    EXPECT_TRUE(stored.vaults.empty());
    EXPECT_TRUE(stored.hosts.empty());
    EXPECT_TRUE(stored.knownHosts.empty());
}

}  // namespace
}  // namespace orrindel
