/*
 * Runs the SQL statements of a move on the connection it is given. A host move is a single update.
 * A group move first reads all parent links, walks them in memory to collect the subtree, refuses
 * a target parent inside it, and only then starts writing. The read, the check and the updates
 * depend on sharing the caller's write transaction, which also undoes the earlier updates when a
 * later one fails.
 */
#include <vault-store/HostGroupMover.hpp>

#include <vault-store/Connection.hpp>

#include <VaultCore/DecodingError.hpp>

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orrindel {

namespace {

using ChildLists = std::unordered_map<std::string, std::vector<std::string>>;

std::string groupText(const Row& row, int column, std::string_view name) {
    if (row.type(column) != ColumnType::text) {
        throw DecodingError("cannot read host_group." + std::string(name) + ": the column is not text");
    }
    return row.text(column);
}

// Every group of every vault: parent → children, in the order the rows come.
ChildLists readChildLists(Connection& connection) {
    ChildLists children;
    connection.forEachRow("SELECT id, parent_id, vault_id FROM host_group", {}, [&](const Row& row) {
        // The id is read before the parent test, so an id that is not text stops the move even for
        // a top-level group, before anything is written.
        std::string id = groupText(row, 0, "id");
        // A top-level group is nobody's child; it can still be a key of the map through its own
        // children.
        if (row.type(1) == ColumnType::null) return;
        children[groupText(row, 1, "parent_id")].push_back(std::move(id));
    });
    return children;
}

// The group and every group below it, each once. Iterative, and it ends even
// when the stored parent links already form a loop.
std::unordered_set<std::string> subtreeOf(const std::string& root, const ChildLists& children) {
    // The root counts as seen from the start, so a loop leading back to it does not queue it
    // again.
    std::unordered_set<std::string> subtree{root};
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        // Moved out before pop_back, which destroys the element; a reference to it would dangle.
        const std::string current = std::move(stack.back());
        stack.pop_back();
        const auto found = children.find(current);
        if (found == children.end()) continue;
        for (const auto& child : found->second) {
            // Only a first sighting is queued. With stored links a → b → a, starting at a queues
            // b, then finds a already present and stops.
            if (subtree.insert(child).second) stack.push_back(child);
        }
    }
    return subtree;
}

}  // namespace

HostGroupMover::MoveError::MoveError(Kind kind)
    : std::runtime_error("a group cannot be moved below itself"), kind_(kind) {}

void HostGroupMover::moveHostRows(Connection& connection, const std::string& hostId,
                                  const std::string& targetVaultId, const std::optional<std::string>& targetGroupId,
                                  const std::string& timestamp) {
    connection.execute("UPDATE host SET vault_id = ?, group_id = ?, updated_at = ? WHERE id = ?",
                       {targetVaultId, targetGroupId, timestamp, hostId});
}

void HostGroupMover::moveGroupRows(Connection& connection, const std::string& groupId,
                                   const std::string& targetVaultId, const std::optional<std::string>& targetParentId,
                                   const std::string& timestamp) {
    const auto subtree = subtreeOf(groupId, readChildLists(connection));
    // The subtree contains groupId itself, so this also catches a group made its own parent.
    if (targetParentId && subtree.contains(*targetParentId)) throw MoveError(MoveError::Kind::cycle);

    // Only the moved group gets a new parent; the loop below leaves parent_id alone, which keeps
    // the subtree's shape.
    connection.execute("UPDATE host_group SET parent_id = ?, vault_id = ?, updated_at = ? WHERE id = ?",
                       {targetParentId, targetVaultId, timestamp, groupId});
    for (const auto& member : subtree) {
        if (member == groupId) continue;
        connection.execute("UPDATE host_group SET vault_id = ?, updated_at = ? WHERE id = ?",
                           {targetVaultId, timestamp, member});
    }
    // Includes groupId this time, since its direct hosts must change vault too. Their group_id
    // stays as it is.
    for (const auto& member : subtree) {
        connection.execute("UPDATE host SET vault_id = ?, updated_at = ? WHERE group_id = ?",
                           {targetVaultId, timestamp, member});
    }
}

}  // namespace orrindel
