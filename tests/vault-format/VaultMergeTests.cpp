/*
 * Checks the plan that VaultMerge::plan makes for importing a vault file into a local store. Small
 * builders create rows that differ only in what a case needs, and planOf calls the planner with a
 * fixed clock and a counted source of new ids. A case table and two focused tests compare plans
 * with lists written by hand. The last test generates stores and files from seeds, checks each
 * plan against its own input, then replays it on SimulatedStore to prove that announced rows
 * survive the plan's deletions and no reference is left dangling.
 */
#include <vault-format/VaultMerge.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <unordered_map>

namespace orrindel {
namespace {

using Resolution = ReferentialRepair::Resolution;

}  // namespace

// Both printers stay outside the unnamed namespaces because GoogleTest finds PrintTo by
// argument-dependent lookup, which does not look into an unnamed namespace nested in the type's
// own. Moved in there, they would be ignored and failures would use the default printing.
void PrintTo(const EntityRef& ref, std::ostream* out) { *out << ref.entity << ":" << ref.id; }

void PrintTo(const ReferentialRepair& repair, std::ostream* out) {
    // The numeric value of the kind is the index, so these words must stay in the order of the
    // enumerators, and a new kind needs its word here before it can be printed.
    const char* kinds[] = {"reassigned", "nulled", "dropped"};
    *out << repair.entity << ":" << repair.id << "." << repair.field << " "
         << kinds[static_cast<int>(repair.resolution.kind())] << repair.resolution.importedVaultId();
}

namespace {

using Refs = std::vector<EntityRef>;
using Repairs = std::vector<ReferentialRepair>;
using Id = std::optional<std::string>;

// The three stamps rise in time and share one format. The builders default to T1, the oldest, so a
// case spells out a stamp only where age decides the outcome.
const std::string T1 = "2024-01-01T00:00:00.000Z";
const std::string T2 = "2024-01-02T00:00:00.000Z";
const std::string T3 = "2024-01-03T00:00:00.000Z";
// Later than T1 to T3. The planner gets it as the current time, and it comes back as both
// timestamps of the "Imported" vault.
const std::string now = "2024-06-01T12:00:00Z";
const std::string newVaultId = "NEW";

// The stamp that decides a merge is the last field; the one before it stays T1. The name parameter
// exists so that two rows can share id and stamp yet differ in content, as local and imported "C"
// do in the tie case.
PayloadVault vault(std::string id, std::string at = T1, std::string name = "vault") {
    return {std::move(id), std::move(name), VaultColor::blue, 0, T1, std::move(at)};
}
PayloadKey key(std::string id, std::string at = T1) {
    return {std::move(id), "key", KeyType::ed25519, "pem", "line", std::nullopt, PassphrasePolicy::none,
            std::nullopt, T1, std::move(at)};
}
// Leaving out keyId gives an identity without a key, so it adds no reference that could need a
// repair.
PayloadIdentity identity(std::string id, Id keyId = {}, std::string at = T1) {
    return {std::move(id), "login", "user", AuthMethod::key, std::move(keyId), std::nullopt, T1, std::move(at)};
}
// Only the vault is set as a reference here; login, jump host and group start empty and are filled
// through with().
PayloadHost host(std::string id, std::string vaultId, std::string at = T1) {
    return {std::move(id), std::move(vaultId), "host",    ConnType::ssh, "example.org", 22, std::nullopt,
            std::nullopt,  std::nullopt,      std::nullopt, {"tag"},      0,             T1, std::move(at)};
}
// Works on a copy and overwrites all three optional references, so an argument given as {} clears
// that field instead of keeping the old value.
PayloadHost with(PayloadHost row, Id identityId, Id jumpHostId, Id groupId) {
    row.identityId = std::move(identityId);
    row.jumpHostId = std::move(jumpHostId);
    row.groupId = std::move(groupId);
    return row;
}
PayloadHostGroup group(std::string id, std::string vaultId, Id parentId = {}, std::string at = T1) {
    return {std::move(id), std::move(vaultId), std::move(parentId), "group", 0, T1, std::move(at)};
}
PayloadForwardingRule rule(std::string id, std::string hostId, std::string at = T1) {
    return {std::move(id), std::move(hostId), ForwardingType::local, "127.0.0.1", 8080, "db", 5432, true,
            T1,            std::move(at)};
}
// Port and fingerprint are the same for each row built here. Two rows with different public keys
// therefore still share a fingerprint, which lets a test show that a conflict is found by the key
// itself.
PayloadKnownHost knownHost(std::string id, std::string hostname, std::string keyType, std::string publicKey,
                           std::string firstSeen) {
    return {std::move(id), std::move(hostname), 22, std::move(keyType), "SHA256:same", std::move(publicKey),
            std::move(firstSeen)};
}
PayloadTombstone tombstone(std::string entity, std::string id, std::string at) {
    return {std::move(entity), std::move(id), std::move(at)};
}

ReferentialRepair nulled(std::string entity, std::string id, std::string field) {
    return {std::move(entity), std::move(id), std::move(field), Resolution::nulled()};
}
// Fixes the field to "vaultId" and the target to newVaultId, the one id that planOf hands out, so
// expected and actual repairs can be compared whole.
ReferentialRepair adopted(std::string entity, std::string id) {
    return {std::move(entity), std::move(id), "vaultId", Resolution::reassignedToImportedVault(newVaultId)};
}
// Only forwarding rules are expected to be dropped: a rule cannot exist without its host, while
// the other optional references can be emptied.
ReferentialRepair dropped(std::string id) {
    return {"forwarding_rule", std::move(id), "hostId", Resolution::droppedMissingParent()};
}

// The id source returns the same id on each call, so a second call would not show in the plan's
// rows. The optional counter makes it visible; it is added to, not reset, so a caller may share it
// between plans.
MergePlan planOf(const VaultPayload& file, const LocalVaultState& local, int* newIdCalls = nullptr) {
    return VaultMerge::plan(file, local, now, [newIdCalls] {
        if (newIdCalls) ++*newIdCalls;
        return newVaultId;
    });
}

// The empty defaults let a case name just the members it needs, but a list left out is still
// compared and must come out empty. Designated initialisers have to follow the order of these
// members.
struct Case {
    const char* name;
    LocalVaultState local{};
    VaultPayload file{};
    // The order counts: vault, key, identity, host, host_group, forwarding_rule, with file order
    // inside a kind. An "Imported" vault comes after all of them, although other vaults come
    // first.
    Refs inserts{};
    Refs updates{};
    // Rows of the file that lose. With a local tombstone at T2, a row from T1 is skipped, while
    // rows from T2 and T3 are inserted. Vault D shows both tests at once: the file's row from T2
    // beats the local row from T1 but is still older than the tombstone from T3, so it is skipped.
    Refs skips{};
    // Holds only the rows hit directly by an imported tombstone, not what the cascade takes along.
    // Deleting vault "Vd" also removes host "Hd", group "Gd" and its subgroup "Gsub", which sits
    // in the surviving vault "Vk", yet of these only "Vd" is listed. Host "N3" still loses its
    // group, because "Gsub" will be gone.
    Refs deletions{};
    // Also compared in order. Missing targets come first, walking identities, hosts, groups and
    // rules; groups or parents in the wrong vault follow, since that can be judged only once each
    // row has its final vault.
    Repairs repairs{};
};

// When a file holds both a row and its tombstone, the newer one counts and a tie favours the row.
// Vault "A" at T3 against T2 is updated, "D" at T2 against T2 is updated too, and "B" at T2
// against T3 is skipped while its local row is deleted. "C" has no local row, so it is skipped
// with nothing to delete.
TEST(VaultMerge, DecidesEachRowAsTheCaseTableSays) {
    // Two cases need tracing. "H2" and "G3" both name a missing vault and both move to the
    // imported one, so "H2" keeps group "G3"; "H3" moves there too but loses "GB", which stays in
    // "B". In the loop case the file's "X" points to local "LG", which points back to "X". "X"
    // loses its parent, and so does "Below", which merely leads into the loop, while "Fine" keeps
    // "LG2" and the local row gets no repair.
    const Case cases[] = {
        {.name = "new rows are inserted in processing order",
         .file = {.vaults = {vault("V")},
                  .identities = {identity("I", "K")},
                  .keys = {key("K")},
                  .hosts = {with(host("H", "V"), "I", std::nullopt, "G")},
                  .forwardingRules = {rule("R", "H")},
                  .groups = {group("G", "V")}},
         .inserts = {{"vault", "V"}, {"key", "K"}, {"identity", "I"}, {"host", "H"}, {"host_group", "G"},
                     {"forwarding_rule", "R"}}},
        {.name = "the newer side wins, equal timestamps keep the local row",
         .local = {.vaults = {vault("A", T2), vault("B", T2), vault("C", T2)}},
         .file = {.vaults = {vault("A", T3), vault("B", T1), vault("C", T2, "different")}},
         .updates = {{"vault", "A"}},
         .skips = {{"vault", "B"}, {"vault", "C"}}},
        {.name = "a local tombstone hides only older rows",
         .local = {.vaults = {vault("D", T1)},
                   .tombstones = {tombstone("vault", "A", T2), tombstone("vault", "B", T2),
                                  tombstone("vault", "C", T2), tombstone("vault", "D", T3)}},
         .file = {.vaults = {vault("A", T1), vault("B", T2), vault("C", T3), vault("D", T2)}},
         .inserts = {{"vault", "B"}, {"vault", "C"}},
         .skips = {{"vault", "A"}, {"vault", "D"}}},
        {.name = "an imported tombstone deletes only older local rows",
         .local = {.vaults = {vault("A", T1), vault("B", T2), vault("C", T3)},
                   .knownHosts = {knownHost("KH", "h", "ssh-ed25519", "P", T1)}},
         .file = {.tombstones = {tombstone("vault", "A", T2), tombstone("vault", "B", T2), tombstone("vault", "C", T2),
                                 tombstone("vault", "X", T2), tombstone("known_host", "KH", T3)}},
         .deletions = {{"vault", "A"}}},
        {.name = "a row and its tombstone in one file: the newer of the two wins",
         .local = {.vaults = {vault("A", T1), vault("B", T1), vault("D", T1)}},
         .file = {.vaults = {vault("A", T3), vault("B", T2), vault("C", T1), vault("D", T2)},
                  .tombstones = {tombstone("vault", "A", T2), tombstone("vault", "B", T3), tombstone("vault", "C", T2),
                                 tombstone("vault", "D", T2)}},
         .inserts = {},
         .updates = {{"vault", "A"}, {"vault", "D"}},
         .skips = {{"vault", "B"}, {"vault", "C"}},
         .deletions = {{"vault", "B"}}},
        {.name = "every dangling reference is repaired",
         .file = {.identities = {identity("I", "K?")},
                  .hosts = {with(host("H", "V?"), "I?", "H?", "G?")},
                  .forwardingRules = {rule("R", "H?")},
                  .groups = {group("G", "V?", "G?")}},
         .inserts = {{"identity", "I"}, {"host", "H"}, {"host_group", "G"}, {"vault", newVaultId}},
         .repairs = {nulled("identity", "I", "keyId"), adopted("host", "H"), nulled("host", "H", "identityId"),
                     nulled("host", "H", "jumpHostId"), nulled("host", "H", "groupId"), adopted("host_group", "G"),
                     nulled("host_group", "G", "parentId"), dropped("R")}},
        {.name = "references to rows that stay present are kept",
         .local = {.vaults = {vault("V")},
                   .identities = {identity("I")},
                   .keys = {key("K")},
                   .hosts = {host("J", "V", T3)},
                   .groups = {group("G", "V")}},
         .file = {.identities = {identity("I2", "K")},
                  .hosts = {host("J", "V", T1), with(host("H", "V"), "I", "J", "G"), with(host("S", "V"), {}, "S", {})},
                  .forwardingRules = {rule("R", "J")}},
         .inserts = {{"identity", "I2"}, {"host", "H"}, {"host", "S"}, {"forwarding_rule", "R"}},
         .skips = {{"host", "J"}}},
        {.name = "rows the plan deletes, and what their deletion cascades to, no longer count",
         .local = {.vaults = {vault("Vd"), vault("Vk")},
                   .identities = {identity("Id")},
                   .keys = {key("Kd")},
                   .hosts = {host("Hd", "Vd"), with(host("Hk", "Vk"), {}, {}, "Gd")},
                   .groups = {group("Gd", "Vd"), group("Gsub", "Vk", "Gd"), group("Gk", "Vk")}},
         .file = {.identities = {identity("N7", "Kd")},
                  .hosts = {host("N1", "Vd"), with(host("N2", "Vk"), {}, {}, "Gd"), with(host("N3", "Vk"), {}, {}, "Gsub"),
                            with(host("N4", "Vk"), {}, "Hd", {}), with(host("N5", "Vk"), "Id", {}, {}),
                            with(host("N6", "Vk"), {}, "Hk", "Gk")},
                  .forwardingRules = {rule("R1", "Hd"), rule("R2", "Hk")},
                  .tombstones = {tombstone("vault", "Vd", T2), tombstone("key", "Kd", T2),
                                 tombstone("identity", "Id", T2)}},
         .inserts = {{"identity", "N7"}, {"host", "N1"}, {"host", "N2"}, {"host", "N3"}, {"host", "N4"},
                     {"host", "N5"}, {"host", "N6"}, {"forwarding_rule", "R2"}, {"vault", newVaultId}},
         .deletions = {{"vault", "Vd"}, {"key", "Kd"}, {"identity", "Id"}},
         .repairs = {nulled("identity", "N7", "keyId"), adopted("host", "N1"), nulled("host", "N2", "groupId"),
                     nulled("host", "N3", "groupId"), nulled("host", "N4", "jumpHostId"),
                     nulled("host", "N5", "identityId"), dropped("R1")}},
        {.name = "a row the file rewrites outlives the deletion of its old vault",
         .local = {.vaults = {vault("Vd"), vault("Vk")}, .hosts = {host("H", "Vd", T1)}},
         .file = {.hosts = {host("H", "Vk", T2), with(host("J", "Vk"), {}, "H", {})},
                  .forwardingRules = {rule("R", "H")},
                  .tombstones = {tombstone("vault", "Vd", T2)}},
         .inserts = {{"host", "J"}, {"forwarding_rule", "R"}},
         .updates = {{"host", "H"}},
         .deletions = {{"vault", "Vd"}}},
        {.name = "a group or parent in another vault is cleared, after every vault is final",
         .local = {.vaults = {vault("A"), vault("B")}, .groups = {group("GB", "B")}},
         .file = {.hosts = {with(host("H1", "A"), {}, {}, "GB"), with(host("H2", "V?"), {}, {}, "G3"),
                            with(host("H3", "V?"), {}, {}, "GB"), with(host("H4", "B"), {}, {}, "GB")},
                  .groups = {group("G2", "A", "GB"), group("G3", "V?")}},
         .inserts = {{"host", "H1"}, {"host", "H2"}, {"host", "H3"}, {"host", "H4"}, {"host_group", "G2"},
                     {"host_group", "G3"}, {"vault", newVaultId}},
         .repairs = {adopted("host", "H2"), adopted("host", "H3"), adopted("host_group", "G3"),
                     nulled("host", "H1", "groupId"), nulled("host", "H3", "groupId"),
                     nulled("host_group", "G2", "parentId")}},
        {.name = "every imported group whose parents run into a loop loses its parent",
         .local = {.vaults = {vault("V")}, .groups = {group("LG", "V", "X"), group("LG2", "V")}},
         .file = {.groups = {group("A", "V", "B"), group("B", "V", "A"), group("C", "V", "A"), group("S", "V", "S"),
                             group("X", "V", "LG"), group("Below", "V", "LG"), group("Fine", "V", "LG2")}},
         .inserts = {{"host_group", "A"}, {"host_group", "B"}, {"host_group", "C"}, {"host_group", "S"},
                     {"host_group", "X"}, {"host_group", "Below"}, {"host_group", "Fine"}},
         .repairs = {nulled("host_group", "A", "parentId"), nulled("host_group", "B", "parentId"),
                     nulled("host_group", "C", "parentId"), nulled("host_group", "S", "parentId"),
                     nulled("host_group", "X", "parentId"), nulled("host_group", "Below", "parentId")}},
        {.name = "repeated identifiers in a file are judged one by one",
         .file = {.vaults = {vault("V", T1), vault("V", T2)}},
         .inserts = {{"vault", "V"}, {"vault", "V"}}},
    };
    // The expectations do not stop the loop, so one run reports each failing case, and the name
    // tells which one it was.
    for (const auto& c : cases) {
        const MergePlan plan = planOf(c.file, c.local);
        EXPECT_EQ(plan.inserts, c.inserts) << c.name;
        EXPECT_EQ(plan.updates, c.updates) << c.name;
        EXPECT_EQ(plan.skips, c.skips) << c.name;
        EXPECT_EQ(plan.deletions, c.deletions) << c.name;
        EXPECT_EQ(plan.referentialRepairs, c.repairs) << c.name;
        // The file's tombstones are passed on whole, including those that delete nothing here,
        // such as the one for the unknown vault "X".
        EXPECT_EQ(plan.importedTombstones, c.file.tombstones) << c.name;
    }
}

// Uses two different missing vaults, "V?" and "W?", to show that their rows share one new vault
// instead of getting one each.
TEST(VaultMerge, ResolvedRowsCarryTheirRepairsAndOneImportedVault) {
    const VaultPayload file{
        .vaults = {vault("V")},
        .hosts = {with(host("H1", "V?"), "I?", {}, {}), host("H2", "V"), host("H3", "W?")},
        .forwardingRules = {rule("R1", "H?"), rule("R2", "H1")},
        .groups = {group("G", "W?")},
    };
    // Shared by both plans in this test, so it must read 1 after the first and still 1 after the
    // second.
    int newIdCalls = 0;
    const MergePlan plan = planOf(file, {}, &newIdCalls);

    EXPECT_EQ(newIdCalls, 1);
    const PayloadVault imported{newVaultId, "Imported", VaultColor::purple, 0, now, now};
    EXPECT_EQ(plan.importedVault, imported);
    EXPECT_EQ(plan.resolvedVaults, (std::vector<PayloadVault>{vault("V"), imported}));
    EXPECT_EQ(plan.inserts.back(), (EntityRef{"vault", newVaultId}));
    // "H1" equals a freshly built host because its unknown login was cleared as well as its vault
    // replaced; "H2" passes through unchanged.
    EXPECT_EQ(plan.resolvedHosts, (std::vector<PayloadHost>{host("H1", newVaultId), host("H2", "V"),
                                                            host("H3", newVaultId)}));
    EXPECT_EQ(plan.resolvedGroups, (std::vector<PayloadHostGroup>{group("G", newVaultId)}));
    // "R1" is absent since its host is nowhere to be found. "R2" stays because "H1" is itself
    // written by this plan.
    EXPECT_EQ(plan.resolvedForwardingRules, (std::vector<PayloadForwardingRule>{rule("R2", "H1")}));

    // An empty file gives a default plan even if the store has rows and tombstones of its own:
    // local tombstones are not copied into it, and no new id is requested.
    EXPECT_EQ(planOf(VaultPayload{}, {.vaults = {vault("V")}, .tombstones = {tombstone("vault", "X", T1)}}, &newIdCalls),
              MergePlan{});
    EXPECT_EQ(newIdCalls, 1);
}

// Each imported row probes one outcome against the three local rows: new, seen earlier,
// conflicting, or identical. The ids differ on the two sides, so matching cannot rest on them.
TEST(VaultMerge, MatchesKnownHostsByHostnamePortAndKeyType) {
    const LocalVaultState local{.knownHosts = {knownHost("L1", "h", "ssh-ed25519", "P", T2),
                                               knownHost("L2", "h", "ssh-rsa", "P", T2),
                                               knownHost("L3", "g", "ssh-ed25519", "P", T2)}};
    const VaultPayload file{.knownHosts = {
                                knownHost("F1", "h", "ecdsa-sha2-nistp256", "P", T3),  // another key type: new
                                knownHost("F2", "h", "ssh-ed25519", "P", T1),          // same key, seen earlier
                                knownHost("F3", "h", "ssh-rsa", "Q", T1),              // other key, same fingerprint
                                knownHost("F4", "g", "ssh-ed25519", "P", T2),          // identical: nothing
                                knownHost("F5", "H", "ssh-ed25519", "P", T3),          // hostnames are exact
                            }};
    const MergePlan plan = planOf(file, local);

    EXPECT_EQ(plan.knownHostInserts, (std::vector<PayloadKnownHost>{file.knownHosts[0], file.knownHosts[4]}));
    // Local "L2" and imported "F3" agree in hostname, port, key type and fingerprint, but hold the
    // public keys "P" and "Q".
    EXPECT_EQ(plan.knownHostConflicts, (std::vector<KnownHostConflict>{{local.knownHosts[1], file.knownHosts[2]}}));
    // The local row keeps its id "L1" and changes only in firstSeen, from T2 back to T1. It is a
    // rewrite of a known row, so it belongs in the resolved list but not among the inserts.
    PayloadKnownHost earlier = local.knownHosts[0];
    earlier.firstSeen = T1;
    // File order is kept across both sorts: "F1", then the changed "L1", then "F5". "F3" is
    // missing because a conflict is only reported, and "F4" because nothing changed.
    EXPECT_EQ(plan.resolvedKnownHosts,
              (std::vector<PayloadKnownHost>{file.knownHosts[0], earlier, file.knownHosts[4]}));
}

// ---- properties on random stores ----

// The store's behaviour on write, reduced to what a merge touches: upserts by
// identifier, then deletions with the schema's cascades (a vault takes its
// hosts and groups, a group its subgroups, a host its rules) and
// set-to-null actions (login, jump host, group, key).
struct SimulatedStore {
    std::map<std::string, PayloadVault> vaults;
    std::map<std::string, PayloadKey> keys;
    std::map<std::string, PayloadIdentity> identities;
    std::map<std::string, PayloadHost> hosts;
    std::map<std::string, PayloadHostGroup> groups;
    std::map<std::string, PayloadForwardingRule> rules;

    // Known hosts and tombstones are left out; they take no part in the references that this model
    // checks.
    explicit SimulatedStore(const LocalVaultState& local) {
        for (const auto& row : local.vaults) vaults[row.id] = row;
        for (const auto& row : local.keys) keys[row.id] = row;
        for (const auto& row : local.identities) identities[row.id] = row;
        for (const auto& row : local.hosts) hosts[row.id] = row;
        for (const auto& row : local.groups) groups[row.id] = row;
        for (const auto& row : local.forwardingRules) rules[row.id] = row;
    }

    // Upserts must run before deletions. If a host moves from a deleted vault to a surviving one,
    // it already carries the new vaultId when the cascade looks for victims, so it and its local
    // rules stay. Deleting first would erase those rules, and writing the host again would not
    // bring them back. The order among the upserts is free, because references are checked only at
    // the end.
    void apply(const MergePlan& plan) {
        for (const auto& row : plan.resolvedVaults) vaults[row.id] = row;
        for (const auto& row : plan.resolvedGroups) groups[row.id] = row;
        for (const auto& row : plan.resolvedKeys) keys[row.id] = row;
        for (const auto& row : plan.resolvedIdentities) identities[row.id] = row;
        for (const auto& row : plan.resolvedHosts) hosts[row.id] = row;
        for (const auto& row : plan.resolvedForwardingRules) rules[row.id] = row;
        // An entity name without a branch here is passed over silently; the test checks separately
        // that each deletion names a local row of a modelled kind.
        for (const auto& ref : plan.deletions) {
            if (ref.entity == "vault") deleteVault(ref.id);
            if (ref.entity == "key") deleteKey(ref.id);
            if (ref.entity == "identity") deleteIdentity(ref.id);
            if (ref.entity == "host") deleteHost(ref.id);
            if (ref.entity == "host_group") deleteGroup(ref.id);
            if (ref.entity == "forwarding_rule") rules.erase(ref.id);
        }
    }

    // Collects the ids before the caller erases anything. Erasing from the map while walking it
    // would invalidate the iterator in use.
    template <class Map, class Pred>
    static std::vector<std::string> idsWhere(const Map& rows, Pred pred) {
        std::vector<std::string> ids;
        for (const auto& [id, row] : rows) {
            if (pred(row)) ids.push_back(id);
        }
        return ids;
    }

    // Goes through deleteHost and deleteGroup instead of erasing directly, so the effects reach
    // further: rules of the hosts go too, and hosts in other vaults lose jump hosts and groups
    // that lived here.
    void deleteVault(const std::string& id) {
        vaults.erase(id);
        for (const auto& h : idsWhere(hosts, [&](const auto& r) { return r.vaultId == id; })) deleteHost(h);
        for (const auto& g : idsWhere(groups, [&](const auto& r) { return r.vaultId == id; })) deleteGroup(g);
    }
    void deleteGroup(const std::string& id) {
        // The caller's list may name a group that an earlier cascade already took. If a vault
        // holds a group and its subgroup, deleting the group removes both, and the later call for
        // the subgroup ends here.
        if (groups.erase(id) == 0) return;
        // Subgroups are followed by parent alone, whatever vault they are in. An empty parentId
        // never equals an id, so root groups are not matched.
        for (const auto& g : idsWhere(groups, [&](const auto& r) { return r.parentId == id; })) deleteGroup(g);
        for (auto& [_, h] : hosts) {
            if (h.groupId == id) h.groupId.reset();
        }
    }
    // Rules die with their host, but hosts that jump through it survive and lose just that link.
    void deleteHost(const std::string& id) {
        hosts.erase(id);
        for (const auto& r : idsWhere(rules, [&](const auto& r) { return r.hostId == id; })) rules.erase(r);
        for (auto& [_, h] : hosts) {
            if (h.jumpHostId == id) h.jumpHostId.reset();
        }
    }
    // Nothing cascades from a login: the hosts using it remain and have the reference emptied.
    // deleteKey treats identities the same way.
    void deleteIdentity(const std::string& id) {
        identities.erase(id);
        for (auto& [_, h] : hosts) {
            if (h.identityId == id) h.identityId.reset();
        }
    }
    void deleteKey(const std::string& id) {
        keys.erase(id);
        for (auto& [_, i] : identities) {
            if (i.keyId == id) i.keyId.reset();
        }
    }

    // Every reference names an existing row: what the commit's foreign-key
    // check demands.
    std::string danglingReference() const {
        // An empty optional counts as fine. Vault and host ids of the rows below are mandatory, so
        // those are looked up directly without this helper.
        const auto missing = [](const auto& rows, const Id& id) { return id && !rows.contains(*id); };
        for (const auto& [id, i] : identities) {
            if (missing(keys, i.keyId)) return "identity " + id;
        }
        for (const auto& [id, h] : hosts) {
            if (!vaults.contains(h.vaultId) || missing(identities, h.identityId) || missing(hosts, h.jumpHostId) ||
                missing(groups, h.groupId)) {
                return "host " + id;
            }
        }
        for (const auto& [id, g] : groups) {
            if (!vaults.contains(g.vaultId) || missing(groups, g.parentId)) return "group " + id;
        }
        for (const auto& [id, r] : rules) {
            if (!hosts.contains(r.hostId)) return "rule " + id;
        }
        // An empty result means that no reference dangles; otherwise the first offender is named,
        // in id order within its kind.
        return {};
    }
};

// All draws come from one seeded generator, so the result depends on the order of calls: the test
// asks for local() first and file() second. The standard leaves the distributions' algorithms to
// the library, so a seed number reproduces a failure only with the same toolchain.
class RandomStores {
public:
    explicit RandomStores(unsigned seed) : rng_(seed) {}

    // A consistent local store: every reference names an existing row.
    LocalVaultState local() {
        // Rows are made after those they refer to, keys before identities and vaults before groups
        // and hosts, so a reference can be picked from the rows already kept.
        LocalVaultState state;
        for (const auto& id : pool("v", 4)) {
            if (chance(0.6)) state.vaults.push_back(vault(id, stamp()));
        }
        for (const auto& id : pool("k", 3)) {
            if (chance(0.6)) state.keys.push_back(key(id, stamp()));
        }
        for (const auto& id : pool("i", 3)) {
            if (chance(0.6)) state.identities.push_back(identity(id, maybeOneOf(state.keys), stamp()));
        }
        // Groups and hosts need a vault, and oneOf must not be given an empty list, so both kinds
        // are left out when no vault was drawn.
        if (!state.vaults.empty()) {
            for (const auto& id : pool("g", 5)) {
                if (chance(0.6)) {
                    // The parent comes from groups made earlier, which rules out loops. Its vault
                    // is not matched, so a local group may have a parent in another vault.
                    state.groups.push_back(group(id, oneOf(state.vaults), maybeOneOf(state.groups), stamp()));
                }
            }
            for (const auto& id : pool("h", 6)) {
                if (!chance(0.6)) continue;
                auto row = host(id, oneOf(state.vaults), stamp());
                state.hosts.push_back(with(row, maybeOneOf(state.identities), {}, maybeOneOf(state.groups)));
                // The host is already in the list when its jump host is drawn, so it may pick
                // itself, which still names an existing row.
                state.hosts.back().jumpHostId = maybeOneOf(state.hosts);
            }
        }
        if (!state.hosts.empty()) {
            for (const auto& id : pool("r", 5)) {
                if (chance(0.6)) state.forwardingRules.push_back(rule(id, oneOf(state.hosts), stamp()));
            }
        }
        // Counts only rows that are kept, so the ids run L0, L1 and so on without gaps. Imported
        // rows use the prefix F, which lets the test tell a local copy from a new row by id.
        int n = 0;
        for (const auto& triple : knownHostTriples()) {
            if (chance(0.5)) {
                state.knownHosts.push_back(knownHost("L" + std::to_string(n++), triple.first, triple.second,
                                                     chance(0.5) ? "P" : "Q", stamp()));
            }
        }
        // Drawn without regard to the rows above, so a tombstone may name a row that is still
        // present and be older or newer than it.
        state.tombstones = tombstones();
        return state;
    }

    // A file with overlapping identifiers, references to anything (or to
    // nothing), loops of parents, and tombstones for any row.
    VaultPayload file() {
        // Draws from the same id pools as local(), so many rows exist on both sides, while
        // references are drawn without checking that their target exists.
        VaultPayload payload;
        for (const auto& id : pool("v", 4)) {
            if (chance(0.5)) payload.vaults.push_back(vault(id, stamp()));
        }
        for (const auto& id : pool("k", 3)) {
            if (chance(0.5)) payload.keys.push_back(key(id, stamp()));
        }
        for (const auto& id : pool("i", 3)) {
            if (chance(0.5)) payload.identities.push_back(identity(id, anyRef("k", 3), stamp()));
        }
        for (const auto& id : pool("h", 6)) {
            if (chance(0.5)) {
                // With the last argument false, anyRef always returns a value, so it can be
                // dereferenced for the mandatory vaultId; the same holds for the groups and rules
                // below.
                payload.hosts.push_back(with(host(id, *anyRef("v", 4, false), stamp()), anyRef("i", 3),
                                             anyRef("h", 6), anyRef("g", 5)));
            }
        }
        for (const auto& id : pool("g", 5)) {
            if (chance(0.5)) payload.groups.push_back(group(id, *anyRef("v", 4, false), anyRef("g", 5), stamp()));
        }
        for (const auto& id : pool("r", 5)) {
            if (chance(0.5)) payload.forwardingRules.push_back(rule(id, *anyRef("h", 6, false), stamp()));
        }
        int n = 0;
        for (const auto& triple : knownHostTriples()) {
            if (chance(0.5)) {
                payload.knownHosts.push_back(knownHost("F" + std::to_string(n++), triple.first, triple.second,
                                                       chance(0.5) ? "P" : "Q", stamp()));
            }
        }
        payload.tombstones = tombstones();
        return payload;
    }

private:
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    // Only four days are possible, so two stamps are equal one time in four and the tie rules are
    // exercised often.
    std::string stamp() {
        return "2024-01-0" + std::to_string(std::uniform_int_distribution(1, 4)(rng_)) + "T00:00:00.000Z";
    }

    // Gives numbered ids from zero: pool("v", 4) returns v0, v1, v2 and v3.
    static std::vector<std::string> pool(const std::string& prefix, int count) {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) ids.push_back(prefix + std::to_string(i));
        return ids;
    }

    // The list must not be empty: with size 0 the upper bound would wrap round to the largest
    // index.
    template <class Row>
    std::string oneOf(const std::vector<Row>& rows) {
        return rows[std::uniform_int_distribution<std::size_t>(0, rows.size() - 1)(rng_)].id;
    }

    template <class Row>
    Id maybeOneOf(const std::vector<Row>& rows) {
        // The empty check comes first, both to keep oneOf's precondition and because no random
        // number is then used up.
        if (rows.empty() || chance(0.4)) return std::nullopt;
        return oneOf(rows);
    }

    // Any identifier of the pool, one that exists nowhere, or (when allowed) none.
    Id anyRef(const std::string& prefix, int count, bool optional = true) {
        if (optional && chance(0.3)) return std::nullopt;
        // The upper bound is inclusive, one past the last pool number. For ("v", 4) the picks are
        // 0 to 4, and 4 becomes "v-missing", so one pick in five names an id that no store can
        // hold.
        const int pick = std::uniform_int_distribution(0, count)(rng_);
        return pick == count ? prefix + "-missing" : prefix + std::to_string(pick);
    }

    // Host "a" appears with two key types, so a match on the hostname alone would mix up two
    // separate entries.
    static std::vector<std::pair<std::string, std::string>> knownHostTriples() {
        return {{"a", "ssh-ed25519"}, {"a", "ssh-rsa"}, {"b", "ssh-ed25519"}};
    }

    std::vector<PayloadTombstone> tombstones() {
        std::vector<PayloadTombstone> rows;
        const std::pair<const char*, const char*> kinds[] = {
            {"vault", "v"}, {"key", "k"}, {"identity", "i"}, {"host", "h"}, {"host_group", "g"},
            {"forwarding_rule", "r"}, {"known_host", "L"}};
        for (const auto& [entity, prefix] : kinds) {
            // Six ids are tried for each kind, more than most pools contain, so some tombstones
            // name rows that do not exist on either side, such as v4 and v5.
            for (const auto& id : pool(prefix, 6)) {
                if (chance(0.15)) rows.push_back(tombstone(entity, id, stamp()));
            }
        }
        return rows;
    }

    std::mt19937 rng_;
};

// The file's row with the plan's recorded repairs applied to it.
template <class Row>
Row repaired(Row row, const std::string& entity, const Repairs& repairs) {
    for (const auto& repair : repairs) {
        // The same id may occur under another kind of row, so both entity and id have to match.
        if (repair.entity != entity || repair.id != row.id) continue;
        const bool reassign = repair.resolution.kind() == Resolution::Kind::reassignedToImportedVault;
        // The fields a row type has decide which branches are compiled; a branch for a missing
        // field is discarded instead of failing to build. Dropped rules need no branch, as they
        // never reach the list of written rows.
        if constexpr (requires { row.keyId; }) {
            if (repair.field == "keyId") row.keyId.reset();
        }
        if constexpr (requires { row.jumpHostId; }) {
            if (repair.field == "identityId") row.identityId.reset();
            if (repair.field == "jumpHostId") row.jumpHostId.reset();
            if (repair.field == "groupId") row.groupId.reset();
        }
        if constexpr (requires { row.parentId; }) {
            if (repair.field == "parentId") row.parentId.reset();
        }
        if constexpr (requires { row.vaultId; }) {
            if (repair.field == "vaultId" && reassign) row.vaultId = repair.resolution.importedVaultId();
        }
    }
    return row;
}

// Invariants 1 to 3 for one row kind: each row named once, the resolved list
// being exactly the inserted and updated rows in file order, with their repairs.
template <class Row>
void checkKind(const std::string& entity, const std::vector<Row>& fileRows, const std::vector<Row>& resolved,
               const MergePlan& plan, const std::string& context) {
    // A multiset, so that a row named twice, say as both inserted and skipped, counts as two and
    // fails the check below.
    std::multiset<std::string> named;
    std::set<std::string> written;
    for (const auto* list : {&plan.inserts, &plan.updates, &plan.skips}) {
        for (const auto& ref : *list) {
            // The "Imported" vault is created by the plan and stands in no file, so it is kept out
            // of the count of file rows.
            if (ref.entity == entity && !(plan.importedVault && ref.id == plan.importedVault->id)) named.insert(ref.id);
        }
    }
    for (const auto* list : {&plan.inserts, &plan.updates}) {
        for (const auto& ref : *list) {
            if (ref.entity == entity) written.insert(ref.id);
        }
    }
    std::vector<Row> expected;
    for (const Row& row : fileRows) {
        // A dropped rule must be recorded by exactly one such repair and must then appear in none
        // of the three lists. For any other row the expected count is one.
        const bool droppedRule =
            std::ranges::count(plan.referentialRepairs, ReferentialRepair{entity, row.id, "hostId",
                                                                          Resolution::droppedMissingParent()}) == 1;
        EXPECT_EQ(named.count(row.id), droppedRule ? 0u : 1u) << context << " " << entity << " " << row.id;
        // Walking the file's rows builds the expected list in file order, so the final comparison
        // checks order as well as content.
        if (written.contains(row.id)) expected.push_back(repaired(row, entity, plan.referentialRepairs));
    }
    std::vector<Row> actual = resolved;
    // Decided at compile time because comparing another row type with a vault would not build.
    if constexpr (std::is_same_v<Row, PayloadVault>) {
        if (plan.importedVault) {
            // back() needs a non-empty list. A failed assertion leaves only this function, so the
            // checks for the other kinds still run.
            ASSERT_FALSE(actual.empty());
            EXPECT_EQ(actual.back(), *plan.importedVault) << context;
            actual.pop_back();
        }
    }
    EXPECT_EQ(actual, expected) << context << " " << entity;
}

TEST(VaultMerge, PlansOnRandomStoresKeepTheirInvariants) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        RandomStores random(seed);
        const LocalVaultState local = random.local();
        const VaultPayload file = random.file();
        int newIdCalls = 0;
        const MergePlan plan = planOf(file, local, &newIdCalls);
        // Added to the failure messages so that a failing combination can be generated again from
        // its seed.
        const std::string context = "seed " + std::to_string(seed);

        checkKind("vault", file.vaults, plan.resolvedVaults, plan, context);
        checkKind("key", file.keys, plan.resolvedKeys, plan, context);
        checkKind("identity", file.identities, plan.resolvedIdentities, plan, context);
        checkKind("host", file.hosts, plan.resolvedHosts, plan, context);
        checkKind("host_group", file.groups, plan.resolvedGroups, plan, context);
        checkKind("forwarding_rule", file.forwardingRules, plan.resolvedForwardingRules, plan, context);

        // The "Imported" vault exists exactly when something moved into it.
        const auto reassigned = std::ranges::count_if(plan.referentialRepairs, [](const auto& r) {
            return r.resolution.kind() == Resolution::Kind::reassignedToImportedVault;
        });
        EXPECT_EQ(plan.importedVault.has_value(), reassigned > 0) << context;
        // An id is requested once at most, and only if the vault is really needed.
        EXPECT_EQ(newIdCalls, plan.importedVault ? 1 : 0) << context;
        if (plan.importedVault) {
            EXPECT_EQ(plan.inserts.back(), (EntityRef{"vault", newVaultId})) << context;
        }

        // Deletions name local rows only.
        SimulatedStore before(local);
        // There is no branch for known hosts, so a plan that deletes one fails here, even though
        // the generated tombstones do name local known hosts.
        for (const auto& ref : plan.deletions) {
            const bool isLocal = (ref.entity == "vault" && before.vaults.contains(ref.id)) ||
                                 (ref.entity == "key" && before.keys.contains(ref.id)) ||
                                 (ref.entity == "identity" && before.identities.contains(ref.id)) ||
                                 (ref.entity == "host" && before.hosts.contains(ref.id)) ||
                                 (ref.entity == "host_group" && before.groups.contains(ref.id)) ||
                                 (ref.entity == "forwarding_rule" && before.rules.contains(ref.id));
            EXPECT_TRUE(isLocal) << context << " " << ref.entity << " " << ref.id;
        }

        // Known hosts: new keys in order, otherwise only copies of local rows;
        // a conflict writes nothing.
        std::vector<PayloadKnownHost> newKeys;
        for (const auto& row : plan.resolvedKnownHosts) {
            const bool isLocalCopy = std::ranges::any_of(local.knownHosts, [&](const auto& l) { return l.id == row.id; });
            if (!isLocalCopy) newKeys.push_back(row);
            // Neither a new row nor a changed copy may carry the id of a local row in conflict, so
            // a conflict cannot quietly overwrite the key on record.
            for (const auto& conflict : plan.knownHostConflicts) EXPECT_NE(row.id, conflict.local.id) << context;
        }
        EXPECT_EQ(newKeys, plan.knownHostInserts) << context;

        // Written the way the store writes it, the plan keeps every row it
        // announced, unchanged, and leaves no reference dangling.
        SimulatedStore after(local);
        after.apply(plan);
        EXPECT_EQ(after.danglingReference(), "") << context;
        for (const auto& row : plan.resolvedHosts) {
            // Asserted rather than expected, since at() on the next line would throw for a missing
            // row; the whole test ends here if a deletion swept the host away.
            ASSERT_TRUE(after.hosts.contains(row.id)) << context << " host " << row.id << " vanished";
            // Compares the full row. Had the plan kept a jump host, login or group that its own
            // deletions remove, the cascade would have emptied the field and the rows would
            // differ.
            EXPECT_EQ(after.hosts.at(row.id), row) << context;
            // The rule of one vault is checked only for rows the plan wrote, because untouched
            // local rows may pair a group and a host from different vaults.
            if (row.groupId) {
                EXPECT_EQ(after.groups.at(*row.groupId).vaultId, row.vaultId) << context;
            }
        }
        for (const auto& row : plan.resolvedGroups) {
            ASSERT_TRUE(after.groups.contains(row.id)) << context << " group " << row.id << " vanished";
            EXPECT_EQ(after.groups.at(row.id), row) << context;
            if (row.parentId) {
                EXPECT_EQ(after.groups.at(*row.parentId).vaultId, row.vaultId) << context;
            }
        }
        // Equality matters here as well, since deleting a key empties keyId in the identities that
        // used it.
        for (const auto& row : plan.resolvedIdentities) EXPECT_EQ(after.identities.at(row.id), row) << context;
        // Presence is enough for vaults, keys and rules: deletions in the model can remove such
        // rows but never alter their fields.
        for (const auto& row : plan.resolvedVaults) EXPECT_TRUE(after.vaults.contains(row.id)) << context;
        for (const auto& row : plan.resolvedKeys) EXPECT_TRUE(after.keys.contains(row.id)) << context;
        for (const auto& row : plan.resolvedForwardingRules) {
            EXPECT_TRUE(after.rules.contains(row.id)) << context << " rule " << row.id << " vanished";
        }
    }
}

}  // namespace
}  // namespace orrindel
