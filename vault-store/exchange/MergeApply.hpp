#pragma once

#include <vault-format/MergePlan.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

// Writes a merge plan: the planner decided everything, this only executes it,
// all of it or nothing.
namespace orrindel::VaultStore {

// Inside the caller's write transaction, in this order: foreign keys deferred
// to the commit; every resolved row upserted (updated in place when its id
// exists, inserted otherwise; never deleted and re-inserted, which would
// cascade to its children); the plan's deletions, whose schema cascades then
// apply; the imported tombstones, each keeping the later of its own and any
// local deletion time. A resolved known host whose (hostname, port, key type)
// is stored updates that entry and keeps its id; one whose id names another
// entry is inserted under a fresh id rather than taking that entry over.
// Settings and meta are not touched. Throws the first failing statement, or
// std::invalid_argument for a deletion of anything but the six entity tables.
void applyMergeInTransaction(Connection& db, const MergePlan& plan);

// The same in one write transaction of its own.
asio::awaitable<void> applyMerge(MergePlan plan, VaultDatabase database);

}  // namespace orrindel::VaultStore
