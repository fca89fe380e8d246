/*
 * Plans the merge of an imported payload into the local store without writing anything. A Planner,
 * made for a single run, first indexes the newest row and tombstone times of both sides. It then
 * sorts imported rows into inserts, updates and skips, and picks the local rows that imported
 * tombstones delete. From that outcome it works out which rows will exist afterwards and repairs
 * the references of the accepted rows against those sets. The steps share the indexes, the
 * identifier sets and the growing plan, so each relies on those before it.
 */
#include <vault-format/VaultMerge.hpp>

#include <vault-format/detail/HashCombine.hpp>

#include <vault-records/VaultRecords.hpp>

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

std::size_t std::hash<orrindel::VaultMerge::KHKey>::operator()(const orrindel::VaultMerge::KHKey& key) const noexcept {
    using orrindel::detail::hashCombine;
    // All three parts feed the seed, so entries for ports 22 and 2222 of one hostname seldom share
    // a hash.
    std::size_t seed = hashCombine(std::size_t{0}, std::string_view(key.hostname));
    seed = hashCombine(seed, key.port);
    return hashCombine(seed, std::string_view(key.keyType));
}

namespace orrindel::VaultMerge {

namespace {

using IdSet = std::unordered_set<std::string>;
using Resolution = ReferentialRepair::Resolution;

// Timestamps are compared as text: the store's fixed-width UTC form sorts
// chronologically, and a text that is not in that form still compares
// consistently.
bool isOlder(const std::string& a, const std::string& b) { return a < b; }

// Keeps the newest text per key.
void keepNewest(std::unordered_map<EntityRef, std::string>& index, EntityRef ref, const std::string& time) {
    // When the key is already there, try_emplace leaves the stored time alone and returns its
    // entry, which the next line replaces only by a strictly newer time.
    auto [entry, inserted] = index.try_emplace(std::move(ref), time);
    if (!inserted && isOlder(entry->second, time)) entry->second = time;
}

template <class Row>
IdSet idsOf(const std::vector<Row>& rows) {
    IdSet ids;
    for (const Row& row : rows) ids.insert(row.id);
    return ids;
}

// Keeps references to its arguments and a view of the time text, so it must not outlive the call
// that made it. It serves one run, since run moves the plan out.
class Planner {
public:
    Planner(const VaultPayload& imported, const LocalVaultState& local, std::string_view now,
            const std::function<std::string()>& newId)
        : imported_(imported), local_(local), now_(now), newId_(newId) {}

    // The order matters. Judging needs both indexes, and collectPresentRows needs the resolved
    // lists and deletions complete. Both vault repairs come before keepGroupsInTheirVault, which
    // compares final vaults. That step precedes breakParentLoops, so a loop across vaults is
    // already cut where it crosses: with A and B in one vault, C in another and parents A to B to
    // C to A, B and C lose their parents while A keeps B.
    MergePlan run() {
        indexLocalRows();
        indexFileRows();
        judgeRows(VaultRecord::tableName, imported_.vaults, plan_.resolvedVaults);
        judgeRows(KeyRecord::tableName, imported_.keys, plan_.resolvedKeys);
        judgeRows(IdentityRecord::tableName, imported_.identities, plan_.resolvedIdentities);
        judgeRows(HostRecord::tableName, imported_.hosts, plan_.resolvedHosts);
        judgeRows(HostGroupRecord::tableName, imported_.groups, plan_.resolvedGroups);
        judgeRows(ForwardingRuleRecord::tableName, imported_.forwardingRules, plan_.resolvedForwardingRules);
        judgeTombstones();
        mergeKnownHosts();
        collectPresentRows();
        repairIdentities();
        repairHosts();
        repairGroups();
        keepGroupsInTheirVault();
        breakParentLoops();
        dropRulesWithoutHost();
        // A member is not moved implicitly on return; without std::move the whole plan would be
        // copied.
        return std::move(plan_);
    }

private:
    template <class Row>
    void indexRows(std::string_view entity, const std::vector<Row>& rows,
                   std::unordered_map<EntityRef, std::string>& index) {
        // If an identifier occurs twice in a table, the index keeps its newest time.
        for (const Row& row : rows) keepNewest(index, EntityRef{std::string(entity), row.id}, row.updatedAt);
    }

    void indexLocalRows() {
        indexRows(VaultRecord::tableName, local_.vaults, localUpdatedAt_);
        indexRows(KeyRecord::tableName, local_.keys, localUpdatedAt_);
        indexRows(IdentityRecord::tableName, local_.identities, localUpdatedAt_);
        indexRows(HostRecord::tableName, local_.hosts, localUpdatedAt_);
        indexRows(HostGroupRecord::tableName, local_.groups, localUpdatedAt_);
        indexRows(ForwardingRuleRecord::tableName, local_.forwardingRules, localUpdatedAt_);
        for (const auto& tombstone : local_.tombstones) {
            keepNewest(localDeletedAt_, EntityRef{tombstone.entity, tombstone.id}, tombstone.deletedAt);
        }
    }

    // A file can carry a row and a tombstone for it (deleted on one computer,
    // edited on another before the two met); the newer of the two is what the
    // file says about that row.
    void indexFileRows() {
        indexRows(VaultRecord::tableName, imported_.vaults, fileUpdatedAt_);
        indexRows(KeyRecord::tableName, imported_.keys, fileUpdatedAt_);
        indexRows(IdentityRecord::tableName, imported_.identities, fileUpdatedAt_);
        indexRows(HostRecord::tableName, imported_.hosts, fileUpdatedAt_);
        indexRows(HostGroupRecord::tableName, imported_.groups, fileUpdatedAt_);
        indexRows(ForwardingRuleRecord::tableName, imported_.forwardingRules, fileUpdatedAt_);
        for (const auto& tombstone : imported_.tombstones) {
            keepNewest(fileDeletedAt_, EntityRef{tombstone.entity, tombstone.id}, tombstone.deletedAt);
        }
    }

    // True when index holds a time for ref that is strictly newer than time:
    // a tombstone exactly as new as the row does not hide it.
    static bool newerIn(const std::unordered_map<EntityRef, std::string>& index, const EntityRef& ref,
                        const std::string& time) {
        const auto found = index.find(ref);
        return found != index.end() && isOlder(time, found->second);
    }

    // Sorts each imported row by time. With a local copy from 10:00, a row from 11:00 is an
    // update, while one from 10:00 or 09:00 is a skip. A strictly newer tombstone on either side
    // settles the matter first, whether or not a local copy exists.
    template <class Row>
    void judgeRows(std::string_view entity, const std::vector<Row>& rows, std::vector<Row>& resolved) {
        for (const Row& row : rows) {
            EntityRef ref{std::string(entity), row.id};
            if (newerIn(localDeletedAt_, ref, row.updatedAt) || newerIn(fileDeletedAt_, ref, row.updatedAt)) {
                plan_.skips.push_back(std::move(ref));
                continue;
            }
            const auto local = localUpdatedAt_.find(ref);
            // A row that outlived an older local tombstone also lands here, so an edit made after
            // a deletion brings the row back.
            if (local == localUpdatedAt_.end()) {
                plan_.inserts.push_back(std::move(ref));
                resolved.push_back(row);
            } else if (isOlder(local->second, row.updatedAt)) {
                plan_.updates.push_back(std::move(ref));
                resolved.push_back(row);
            } else {
                // Equal times end here, so importing an unchanged row again does not rewrite it.
                plan_.skips.push_back(std::move(ref));
            }
        }
    }

    // Uses the same tie rule as judgeRows, so no reference ends up both in a resolved list and in
    // deletions. Take a local row from 10:00 and an imported tombstone from 12:00: a file row from
    // 11:00 was skipped and the local row is deleted, whereas a file row from 12:00 was accepted
    // as an update and the deletion is passed over.
    void judgeTombstones() {
        for (const auto& tombstone : imported_.tombstones) {
            // Passed on even when it deletes nothing here, so the plan carries the file's full
            // list.
            plan_.importedTombstones.push_back(tombstone);
            EntityRef ref{tombstone.entity, tombstone.id};
            const auto local = localUpdatedAt_.find(ref);
            if (local == localUpdatedAt_.end() || !isOlder(local->second, tombstone.deletedAt)) continue;
            // The file's own copy of the row, as new as its tombstone or newer, wins over it.
            const auto fileRow = fileUpdatedAt_.find(ref);
            if (fileRow != fileUpdatedAt_.end() && !isOlder(fileRow->second, tombstone.deletedAt)) continue;
            plan_.deletions.push_back(std::move(ref));
        }
    }

    void mergeKnownHosts() {
        // The pointers lead into the local state, which the planner does not change, so they stay
        // valid throughout.
        std::unordered_map<KHKey, const PayloadKnownHost*> localKeys;
        for (const auto& host : local_.knownHosts) {
            localKeys.try_emplace(KHKey{host.hostname, host.port, host.keyType}, &host);
        }
        for (const auto& remote : imported_.knownHosts) {
            const auto found = localKeys.find(KHKey{remote.hostname, remote.port, remote.keyType});
            // A new entry goes into both lists: one describes it for the preview, the other is
            // what gets written.
            if (found == localKeys.end()) {
                plan_.knownHostInserts.push_back(remote);
                plan_.resolvedKnownHosts.push_back(remote);
                continue;
            }
            const PayloadKnownHost& local = *found->second;
            // Differing key material is only reported; nothing goes into the resolved list, so the
            // import cannot replace a known host key.
            if (local.publicKey != remote.publicKey) {
                plan_.knownHostConflicts.push_back(KnownHostConflict{local, remote});
            } else if (isOlder(remote.firstSeen, local.firstSeen)) {
                // Same key, seen earlier elsewhere: the local entry is written again with the
                // earlier date. First seen in March here and in January there, it becomes January.
                // If the remote date is equal or later, the entry appears in no list.
                PayloadKnownHost earlier = local;
                earlier.firstSeen = remote.firstSeen;
                plan_.resolvedKnownHosts.push_back(std::move(earlier));
            }
        }
    }

    // What exists once the plan is written: the local rows, minus those its
    // deletions remove directly or by the schema's cascades (a vault takes
    // its hosts and groups, a group its subgroups), plus every row it writes.
    // A row the plan writes is never removed: the repairs below make sure none
    // of its references leads to a removed row.
    void collectPresentRows() {
        const IdSet writtenVaults = idsOf(plan_.resolvedVaults);
        const IdSet writtenKeys = idsOf(plan_.resolvedKeys);
        const IdSet writtenIdentities = idsOf(plan_.resolvedIdentities);
        const IdSet writtenHosts = idsOf(plan_.resolvedHosts);
        const IdSet writtenGroups = idsOf(plan_.resolvedGroups);

        // Only vaults, keys, identities, hosts and groups are tracked, because the repairs look up
        // no reference to a forwarding rule.
        IdSet removedVaults, removedKeys, removedIdentities, removedHosts, removedGroups;
        const auto removeDirectly = [&](std::string_view entity, const IdSet& written, IdSet& removed) {
            for (const auto& ref : plan_.deletions) {
                if (ref.entity == entity && !written.contains(ref.id)) removed.insert(ref.id);
            }
        };
        removeDirectly(VaultRecord::tableName, writtenVaults, removedVaults);
        removeDirectly(KeyRecord::tableName, writtenKeys, removedKeys);
        removeDirectly(IdentityRecord::tableName, writtenIdentities, removedIdentities);
        removeDirectly(HostRecord::tableName, writtenHosts, removedHosts);
        removeDirectly(HostGroupRecord::tableName, writtenGroups, removedGroups);

        for (const auto& host : local_.hosts) {
            // A host that the plan writes is exempt even if its old vault goes, because its new
            // row may name another vault and is repaired later if it does not.
            if (!writtenHosts.contains(host.id) && removedVaults.contains(host.vaultId)) removedHosts.insert(host.id);
        }
        std::unordered_map<std::string, std::vector<std::string>> localChildren;
        for (const auto& group : local_.groups) {
            // A written group's stored vault and parent are about to be replaced, so they must not
            // drag it into a cascade.
            if (writtenGroups.contains(group.id)) continue;
            if (removedVaults.contains(group.vaultId)) removedGroups.insert(group.id);
            if (group.parentId) localChildren[*group.parentId].push_back(group.id);
        }
        // Starts from the groups removed directly or with their vault and walks down. If G1 is
        // removed, G2 lies in G1 and G3 in G2, then G2 is queued by G1, G3 by G2, and all three
        // are gone.
        std::deque<std::string> pending(removedGroups.begin(), removedGroups.end());
        while (!pending.empty()) {
            const auto children = localChildren.find(pending.front());
            pending.pop_front();
            if (children == localChildren.end()) continue;
            for (const auto& child : children->second) {
                // Queuing a child only on its first insertion visits each group once, so the walk
                // ends even if stored parents form a loop.
                if (removedGroups.insert(child).second) pending.push_back(child);
            }
        }

        const auto present = [](const auto& localRows, const IdSet& removed, const IdSet& written) {
            // Starting from the written rows covers new ones that have no local counterpart; the
            // set absorbs identifiers found on both sides.
            IdSet ids = written;
            for (const auto& row : localRows) {
                if (!removed.contains(row.id)) ids.insert(row.id);
            }
            return ids;
        };
        vaults_ = present(local_.vaults, removedVaults, writtenVaults);
        keys_ = present(local_.keys, removedKeys, writtenKeys);
        identities_ = present(local_.identities, removedIdentities, writtenIdentities);
        hosts_ = present(local_.hosts, removedHosts, writtenHosts);
        groups_ = present(local_.groups, removedGroups, writtenGroups);
    }

    void record(std::string_view entity, const std::string& id, std::string_view field, Resolution resolution) {
        plan_.referentialRepairs.push_back(
            ReferentialRepair{std::string(entity), id, std::string(field), std::move(resolution)});
    }

    // Clears an optional reference that names nothing present.
    void clearIfMissing(std::optional<std::string>& reference, const IdSet& present, std::string_view entity,
                        const std::string& id, std::string_view field) {
        // An empty reference is valid as it stands and yields no repair entry.
        if (reference && !present.contains(*reference)) {
            reference.reset();
            record(entity, id, field, Resolution::nulled());
        }
    }

    void adoptIfVaultMissing(std::string& vaultId, std::string_view entity, const std::string& id) {
        if (vaults_.contains(vaultId)) return;
        // The reference is changed in the resolved row itself, so the row is written with its new
        // vault and the repair entry only reports it.
        vaultId = importedVaultId();
        record(entity, id, "vaultId", Resolution::reassignedToImportedVault(vaultId));
    }

    // The vault that takes in rows whose own vault is gone; made once, on first need.
    const std::string& importedVaultId() {
        if (!plan_.importedVault) {
            PayloadVault vault{newId_(), "Imported", VaultColor::purple, 0, std::string(now_), std::string(now_)};
            // Adding the new vault to the present set keeps later lookups true to the plan.
            vaults_.insert(vault.id);
            // Every imported row has been judged by now, which is what puts this vault last in the
            // inserts.
            plan_.inserts.push_back(EntityRef{std::string(VaultRecord::tableName), vault.id});
            // Copied here first, because the next line moves the vault away.
            plan_.resolvedVaults.push_back(vault);
            plan_.importedVault = std::move(vault);
        }
        return plan_.importedVault->id;
    }

    void repairIdentities() {
        for (auto& identity : plan_.resolvedIdentities) {
            clearIfMissing(identity.keyId, keys_, IdentityRecord::tableName, identity.id, "keyId");
        }
    }

    void repairHosts() {
        for (auto& host : plan_.resolvedHosts) {
            // The vault is settled first. The group check below asks only whether the group
            // exists; whether it shares the host's vault can be told only after repairGroups has
            // run.
            adoptIfVaultMissing(host.vaultId, HostRecord::tableName, host.id);
            clearIfMissing(host.identityId, identities_, HostRecord::tableName, host.id, "identityId");
            clearIfMissing(host.jumpHostId, hosts_, HostRecord::tableName, host.id, "jumpHostId");
            clearIfMissing(host.groupId, groups_, HostRecord::tableName, host.id, "groupId");
        }
    }

    void repairGroups() {
        for (auto& group : plan_.resolvedGroups) {
            adoptIfVaultMissing(group.vaultId, HostGroupRecord::tableName, group.id);
            clearIfMissing(group.parentId, groups_, HostGroupRecord::tableName, group.id, "parentId");
        }
    }

    // A host shows inside its group and a group inside its parent only within
    // one vault. Judged against every group's final vault, so a host that
    // moves to "Imported" together with its group keeps it.
    void keepGroupsInTheirVault() {
        // Local groups go in first and written ones overwrite them, so a group that the import
        // moves counts with its new vault.
        std::unordered_map<std::string, std::string> groupVault;
        for (const auto& group : local_.groups) groupVault[group.id] = group.vaultId;
        for (const auto& group : plan_.resolvedGroups) groupVault[group.id] = group.vaultId;
        const auto clearIfElsewhere = [&](std::optional<std::string>& reference, const std::string& vaultId,
                                          std::string_view entity, const std::string& id, std::string_view field) {
            if (!reference) return;
            const auto found = groupVault.find(*reference);
            // For a host in vault V1 whose group ends up in V2, the lookup succeeds but the vaults
            // differ, so the reference is cleared.
            if (found != groupVault.end() && found->second == vaultId) return;
            reference.reset();
            record(entity, id, field, Resolution::nulled());
        };
        // Only rows that the plan writes are adjusted; local rows stay as they are.
        for (auto& host : plan_.resolvedHosts) {
            clearIfElsewhere(host.groupId, host.vaultId, HostRecord::tableName, host.id, "groupId");
        }
        for (auto& group : plan_.resolvedGroups) {
            clearIfElsewhere(group.parentId, group.vaultId, HostGroupRecord::tableName, group.id, "parentId");
        }
    }

    // Every written group whose chain of parents runs into a loop loses its
    // parent. The map is not updated as parents are cleared, so each member of
    // a loop and everything hanging below it is cut loose, never a local group.
    void breakParentLoops() {
        // Overlaid like the vault map above: for a group on both sides the written parent counts.
        std::unordered_map<std::string, std::optional<std::string>> parentOf;
        for (const auto& group : local_.groups) parentOf[group.id] = group.parentId;
        for (const auto& group : plan_.resolvedGroups) parentOf[group.id] = group.parentId;
        for (auto& group : plan_.resolvedGroups) {
            // Seeding with the group itself catches one that names itself as parent on the first
            // step. For A in B, B in A and C in A, the walk from C meets A, B and A again, so C is
            // cleared as well as A and B.
            std::unordered_set<std::string> visited{group.id};
            std::optional<std::string> current = group.parentId;
            while (current) {
                if (!visited.insert(*current).second) {
                    group.parentId.reset();
                    record(HostGroupRecord::tableName, group.id, "parentId", Resolution::nulled());
                    break;
                }
                const auto parent = parentOf.find(*current);
                // A parent that is not in the map ends the chain, so no loop can follow from it.
                if (parent == parentOf.end()) break;
                current = parent->second;
            }
        }
    }

    // A rule cannot do without its host, so there is no reference to clear and the whole rule is
    // left out. The host sets are final by now, and the result is reported as a repair, not as a
    // skip.
    void dropRulesWithoutHost() {
        IdSet dropped;
        std::vector<PayloadForwardingRule> kept;
        for (auto& rule : plan_.resolvedForwardingRules) {
            if (hosts_.contains(rule.hostId)) {
                kept.push_back(std::move(rule));
            } else {
                record(ForwardingRuleRecord::tableName, rule.id, "hostId", Resolution::droppedMissingParent());
                dropped.insert(rule.id);
            }
        }
        plan_.resolvedForwardingRules = std::move(kept);
        if (dropped.empty()) return;
        const auto isDropped = [&](const EntityRef& ref) {
            return ref.entity == ForwardingRuleRecord::tableName && dropped.contains(ref.id);
        };
        // The dropped rules were listed when they were judged; taking them out again keeps the
        // preview in step with what is written.
        std::erase_if(plan_.inserts, isDropped);
        std::erase_if(plan_.updates, isDropped);
    }

    const VaultPayload& imported_;
    const LocalVaultState& local_;
    std::string_view now_;
    // Called at most once, and only if some row needs the "Imported" vault.
    const std::function<std::string()>& newId_;

    std::unordered_map<EntityRef, std::string> localUpdatedAt_;
    std::unordered_map<EntityRef, std::string> localDeletedAt_;
    std::unordered_map<EntityRef, std::string> fileUpdatedAt_;
    std::unordered_map<EntityRef, std::string> fileDeletedAt_;
    // Identifiers present after the merge, filled by collectPresentRows; only vaults_ can still
    // grow after that.
    IdSet vaults_, keys_, identities_, hosts_, groups_;
    MergePlan plan_;
};

}  // namespace

MergePlan plan(const VaultPayload& imported, const LocalVaultState& localState, std::string_view now,
               const std::function<std::string()>& newId) {
    // The temporary planner lives until the end of this statement, and the plan owns its texts, so
    // the arguments need to last only for the call.
    return Planner(imported, localState, now, newId).run();
}

}  // namespace orrindel::VaultMerge
