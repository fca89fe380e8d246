/*
 * Moves groups and hosts between vaults and parents in a small fixed tree and compares snapshots
 * of both tables. SetUp writes the rows with a placeholder in updated_at, so this column shows
 * which rows a move touched. Moving a group takes its whole subtree and the hosts in it along and
 * is refused when it would create a cycle, while moving a host changes that one row. After a
 * failed move, snapshots equal to the earlier ones show that nothing of it remained.
 */
#include "VaultStoreTestSupport.hpp"

#include <vault-store/DatabaseError.hpp>
#include <vault-store/HostGroupMover.hpp>

#include <VaultCore/DecodingError.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using test::await;
using test::awaitable;

constexpr const char* placeholder = "updated";  // updated_at of rows no move touched
// The reading of the fixture clock before a test advances it.
constexpr const char* moveStamp = "2025-01-02T09:05:03.007Z";

// One row of host or host_group: where it sits and when it last moved.
struct Placement {
    std::string vaultId;
    std::optional<std::string> parent;  // parent_id of a group, group_id of a host
    std::string updatedAt;

    // Comparing all three fields lets whole maps be checked at once, so a row that was moved or
    // stamped by mistake fails the test as well.
    bool operator==(const Placement&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Placement. Without it a failed comparison would print raw bytes.
void PrintTo(const Placement& p, std::ostream* out) {
    *out << "{" << p.vaultId << ", " << p.parent.value_or("NULL") << ", " << p.updatedAt << "}";
}

using Placements = std::map<std::string, Placement>;

// Vaults V1 and V2. In V1 the groups A > B > C > D and E, and the hosts
// h0 (top level), hA in A, hC in C, hD in D, hE in E.
class HostGroupMoverTest : public test::VaultTest {
protected:
    void SetUp() override {
        // The rows go straight through the connection and not through a repository, which would
        // stamp them and lose the placeholder. Parents come before children and groups before
        // hosts, so each reference points to a row that exists.
        queue().write([](Connection& c) {
            for (const char* vault : {"V1", "V2"}) insertRecord(c, test::vaultRecord(vault));
            insertRecord(c, test::groupRecord("A", "V1", std::nullopt));
            insertRecord(c, test::groupRecord("B", "V1", "A"));
            insertRecord(c, test::groupRecord("C", "V1", "B"));
            insertRecord(c, test::groupRecord("D", "V1", "C"));
            insertRecord(c, test::groupRecord("E", "V1", std::nullopt));
            const std::vector<std::pair<std::string, std::optional<std::string>>> hosts{
                {"h0", std::nullopt}, {"hA", "A"}, {"hC", "C"}, {"hD", "D"}, {"hE", "E"}};
            for (const auto& [id, group] : hosts) {
                auto host = test::hostRecord(id, "V1");
                host.groupId = group;
                insertRecord(c, host);
            }
        });
    }

    HostGroupMover mover() { return HostGroupMover{db()}; }

    // placements() reads the columns by position, so both queries have to keep the order id,
    // vault, parent, updated_at.
    Placements groups() { return placements("SELECT id, vault_id, parent_id, updated_at FROM host_group"); }
    Placements hosts() { return placements("SELECT id, vault_id, group_id, updated_at FROM host"); }

    void moveGroup(std::string group, std::string vault, std::optional<std::string> parent) {
        await(mover().moveGroup(std::move(group), std::move(vault), std::move(parent), awaitable));
    }

    // Runs the move and expects it to fail with a cycle, changing nothing.
    void expectCycle(std::string group, std::string vault, std::optional<std::string> parent) {
        const auto groupsBefore = groups();
        const auto hostsBefore = hosts();
        try {
            moveGroup(std::move(group), std::move(vault), std::move(parent));
            // ADD_FAILURE records the failure and carries on, so the comparisons below still show
            // what the move changed. An exception of another type is not caught here and fails the
            // test by itself.
            ADD_FAILURE() << "the move was not refused";
        } catch (const HostGroupMover::MoveError& error) {
            EXPECT_EQ(error.kind(), HostGroupMover::MoveError::Kind::cycle);
        }
        EXPECT_EQ(groups(), groupsBefore);
        EXPECT_EQ(hosts(), hostsBefore);
    }

private:
    Placements placements(const std::string& sql) {
        return queue().read([&](Connection& c) {
            Placements rows;
            c.forEachRow(sql, {}, [&](const Row& row) {
                std::optional<std::string> parent;
                // NULL means the top level and becomes an empty optional, which keeps it distinct
                // from an empty string.
                if (row.type(2) != ColumnType::null) parent = row.text(2);
                rows[row.text(0)] = Placement{row.text(1), parent, row.text(3)};
            });
            return rows;
        });
    }
};

TEST_F(HostGroupMoverTest, AGroupIsNeverMovedBelowItselfAtAnyDepth) {
    // A is refused as its own parent and below each descendant; for target D the check has to span
    // A > B > C > D. Naming V2 as the vault does not get round it.
    for (const char* target : {"A", "B", "C", "D"}) {
        SCOPED_TRACE(target);
        expectCycle("A", "V1", target);
        expectCycle("A", "V2", target);
    }
    expectCycle("C", "V1", "D");
}

TEST_F(HostGroupMoverTest, ASubtreeMovedToAnotherVaultCarriesItsHostsUnderOneTimestamp) {
    // The subtree is B, C and D with the hosts hC and hD. Only B gets a new parent; C and D keep
    // their links and change vault and stamp. hA stays behind because its group A lies above B.
    moveGroup("B", "V2", std::nullopt);

    const Placements expectedGroups{
        {"A", {"V1", std::nullopt, placeholder}},
        {"B", {"V2", std::nullopt, moveStamp}},
        {"C", {"V2", "B", moveStamp}},
        {"D", {"V2", "C", moveStamp}},
        {"E", {"V1", std::nullopt, placeholder}},
    };
    const Placements expectedHosts{
        {"h0", {"V1", std::nullopt, placeholder}},
        {"hA", {"V1", "A", placeholder}},
        {"hC", {"V2", "C", moveStamp}},
        {"hD", {"V2", "D", moveStamp}},
        {"hE", {"V1", "E", placeholder}},
    };
    EXPECT_EQ(groups(), expectedGroups);
    EXPECT_EQ(hosts(), expectedHosts);
}

TEST_F(HostGroupMoverTest, AMoveWithinTheVaultStillStampsTheWholeSubtree) {
    clock_.advance(std::chrono::seconds(5));
    // D, hC and hD keep both vault and parent here, so the stamp is all that changes on them. The
    // old parent B and the host hE in the new parent E are not part of the subtree and keep the
    // placeholder.
    moveGroup("C", "V1", "E");

    const std::string stamp = "2025-01-02T09:05:08.007Z";
    const auto g = groups();
    EXPECT_EQ(g.at("C"), (Placement{"V1", "E", stamp}));
    EXPECT_EQ(g.at("D"), (Placement{"V1", "C", stamp}));
    EXPECT_EQ(g.at("B").updatedAt, placeholder);
    const auto h = hosts();
    EXPECT_EQ(h.at("hC"), (Placement{"V1", "C", stamp}));
    EXPECT_EQ(h.at("hD"), (Placement{"V1", "D", stamp}));
    EXPECT_EQ(h.at("hE").updatedAt, placeholder);

    // Back to the top level: never a cycle.
    moveGroup("C", "V1", std::nullopt);
    EXPECT_EQ(groups().at("C").parent, std::nullopt);
}

TEST_F(HostGroupMoverTest, StoredLinksThatLoopDoNotHangTheWalk) {
    queue().write([](Connection& c) {
        insertRecord(c, test::groupRecord("L1", "V1", std::nullopt));
        insertRecord(c, test::groupRecord("L2", "V1", "L1"));
        insertRecord(c, test::groupRecord("L3", "V1", "L2"));
        // The loop can only be closed afterwards, since L3 does not exist when L1 is inserted.
        // From then on L1 > L2 > L3 > L1 has no end, and a walk that did not notice groups it had
        // already seen would never finish.
        c.execute("UPDATE host_group SET parent_id = 'L3' WHERE id = 'L1'");
    });
    expectCycle("L1", "V1", "L3");
    // Following the loop from L2 reaches L3 and then L1, so all three change vault. Clearing the
    // parent of L2 also opens the loop, leaving L2 > L3 > L1.
    moveGroup("L2", "V2", std::nullopt);

    const auto g = groups();
    for (const char* id : {"L1", "L2", "L3"}) EXPECT_EQ(g.at(id).vaultId, "V2") << id;
    EXPECT_EQ(g.at("L2").parent, std::nullopt);
}

TEST_F(HostGroupMoverTest, MovingAHostChangesItsPlaceAndNothingElse) {
    // The jump host h0 stays in V1 while hC goes to V2. The reference then crosses vaults and is
    // expected to survive.
    queue().write([](Connection& c) { c.execute("UPDATE host SET jump_host_id = 'h0' WHERE id = 'hC'"); });

    await(mover().moveHost("hC", "V2", std::nullopt, awaitable));
    EXPECT_EQ(hosts().at("hC"), (Placement{"V2", std::nullopt, moveStamp}));
    await(mover().moveHost("hA", "V1", "E", awaitable));
    EXPECT_EQ(hosts().at("hA"), (Placement{"V1", "E", moveStamp}));

    const auto jumpHost = queue().read([](Connection& c) {
        std::string id;
        c.forEachRow("SELECT jump_host_id FROM host WHERE id = 'hC'", {}, [&](const Row& row) { id = row.text(0); });
        return id;
    });
    EXPECT_EQ(jumpHost, "h0");

    const auto before = hosts();
    // An unknown host id is no error: the call completes and no row changes.
    await(mover().moveHost("no-such-host", "V2", std::nullopt, awaitable));
    EXPECT_EQ(hosts(), before);
}

TEST_F(HostGroupMoverTest, AFailureHalfwayRollsTheWholeMoveBack) {
    const auto groupsBefore = groups();
    const auto hostsBefore = hosts();

    // A foreign key: the target vault does not exist.
    EXPECT_THROW(moveGroup("B", "no-such-vault", std::nullopt), DatabaseError);
    // This vault exists but the parent does not. The refusal arrives as a DatabaseError and not as
    // a MoveError, which is reserved here for the cycle check.
    EXPECT_THROW(moveGroup("B", "V1", "no-such-group"), DatabaseError);

    // A constraint that fails on the last host of the subtree, after the
    // groups and other hosts were already updated.
    queue().write([](Connection& c) {
        // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
        // open. The groups updated earlier return to their old state only because the whole move
        // is one transaction that is rolled back.
        c.execute("CREATE TEMP TRIGGER refuse_hD BEFORE UPDATE ON host WHEN NEW.id = 'hD' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(moveGroup("B", "V2", std::nullopt), DatabaseError);
    EXPECT_EQ(groups(), groupsBefore);
    EXPECT_EQ(hosts(), hostsBefore);
}

TEST_F(HostGroupMoverTest, AGroupIdThatIsNotTextFailsTheMove) {
    // SQLite stores a blob in a text column unconverted. The new row names no parent and so is not
    // below A, yet moving A fails, which means that the move also reads ids outside the subtree.
    queue().write([](Connection& c) {
        c.execute("INSERT INTO host_group (id, vault_id, name, created_at, updated_at) "
                  "VALUES (x'00ff', 'V1', 'blob', 'c', 'u')");
    });
    const auto before = groups();
    EXPECT_THROW(moveGroup("A", "V2", std::nullopt), DecodingError);
    EXPECT_EQ(groups().at("A"), before.at("A"));
}

}  // namespace
}  // namespace orrindel
