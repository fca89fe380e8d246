#include <vault-store/exchange/MergeApply.hpp>

#include <vault-store/RowOperations.hpp>
#include <vault-store/exchange/PayloadConversion.hpp>

#include <VaultCore/Uuid.hpp>

#include <asio/use_awaitable.hpp>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orrindel::VaultStore {

namespace {

// SQLite 3.15 has no ON CONFLICT … DO UPDATE, and INSERT OR REPLACE deletes
// the old row first, firing the ON DELETE cascades of everything below it.
template <class Row>
void upsertAll(Connection& db, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        const auto record = asRecord(row);
        if (!updateRecordIfPresent(db, record)) insertRecord(db, record);
    }
}

std::optional<std::string> knownHostIdFor(Connection& db, const KnownHostRecord& record) {
    std::optional<std::string> id;
    db.forEachRow("SELECT id FROM known_host WHERE hostname = ? AND port = ? AND key_type = ?",
                  {record.hostname, record.port, record.keyType}, [&](const Row& row) { id = row.text(0); });
    return id;
}

bool knownHostIdTaken(Connection& db, const std::string& id) {
    return db.fetchInteger("SELECT count(*) FROM known_host WHERE id = ?", {id}).value_or(0) > 0;
}

// The entry for the same host, port and key type takes the new key material
// and keeps its id. An id that already names another entry must not take
// that entry over (it would silently drop a key the user trusts), so the new
// entry gets an id of its own.
void upsertKnownHosts(Connection& db, const std::vector<PayloadKnownHost>& rows) {
    for (const auto& row : rows) {
        auto record = asRecord(row);
        if (auto existing = knownHostIdFor(db, record)) {
            record.id = std::move(*existing);
            updateRecord(db, record);
        } else {
            if (knownHostIdTaken(db, record.id)) record.id = newUuidText();
            insertRecord(db, record);
        }
    }
}

using RowDeleter = bool (*)(Connection&, const SqlArguments&);

// The only tables a merge deletes from; the plan's entity text selects one
// and never reaches the statement itself.
constexpr std::array<std::pair<std::string_view, RowDeleter>, 6> deleters{{
    {VaultRecord::tableName, &deleteRecord<VaultRecord>},
    {HostGroupRecord::tableName, &deleteRecord<HostGroupRecord>},
    {KeyRecord::tableName, &deleteRecord<KeyRecord>},
    {IdentityRecord::tableName, &deleteRecord<IdentityRecord>},
    {HostRecord::tableName, &deleteRecord<HostRecord>},
    {ForwardingRuleRecord::tableName, &deleteRecord<ForwardingRuleRecord>},
}};

void deleteRow(Connection& db, const EntityRef& ref) {
    for (const auto& [table, deleter] : deleters) {
        if (table == ref.entity) {
            deleter(db, {ref.id});
            return;
        }
    }
    throw std::invalid_argument("a merge cannot delete rows of \"" + ref.entity + "\"");
}

// Deletion times are the store's fixed-width UTC text, so the later one is
// the larger text, as the planner compares them.
void recordTombstoneKeepingLatest(Connection& db, const PayloadTombstone& tombstone) {
    db.execute(
        "INSERT OR REPLACE INTO tombstone (entity, id, deleted_at) SELECT ?1, ?2, ?3 "
        "WHERE NOT EXISTS (SELECT 1 FROM tombstone WHERE entity = ?1 AND id = ?2 AND deleted_at > ?3)",
        {tombstone.entity, tombstone.id, tombstone.deletedAt});
}

}  // namespace

void applyMergeInTransaction(Connection& db, const MergePlan& plan) {
    db.execute("PRAGMA defer_foreign_keys = ON");
    upsertAll(db, plan.resolvedVaults);
    upsertAll(db, plan.resolvedGroups);
    upsertAll(db, plan.resolvedKeys);
    upsertAll(db, plan.resolvedIdentities);
    upsertAll(db, plan.resolvedHosts);
    upsertAll(db, plan.resolvedForwardingRules);
    upsertKnownHosts(db, plan.resolvedKnownHosts);
    for (const auto& ref : plan.deletions) deleteRow(db, ref);
    for (const auto& tombstone : plan.importedTombstones) recordTombstoneKeepingLatest(db, tombstone);
}

asio::awaitable<void> applyMerge(MergePlan plan, VaultDatabase database) {
    auto work = [plan = std::make_shared<const MergePlan>(std::move(plan))](Connection& db) {
        applyMergeInTransaction(db, *plan);
    };
    co_await database.dbQueue()->asyncWrite(std::move(work), asio::use_awaitable);
}

}  // namespace orrindel::VaultStore
