/*
 * Reads the store table by table and converts the records into exchange structures, either a full
 * payload with settings and install id or just the rows a merge is planned against. The read
 * functions are synchronous and work on a given connection. The two coroutines queue them inside
 * one read transaction, so tables read one after another show the same state; otherwise a write in
 * between could separate hosts from the groups they refer to.
 */
#include <vault-store/exchange/StoreSnapshot.hpp>

#include <vault-store/DatabaseError.hpp>
#include <vault-store/RowOperations.hpp>
#include <vault-store/exchange/PayloadConversion.hpp>

#include <asio/use_awaitable.hpp>

#include <optional>
#include <utility>

namespace orrindel::VaultStore {

namespace {

// The record type selects the table and, through asPayload, the type returned, so it has to match
// the payload field being assigned.
template <MappedRecord R>
auto fetchRows(Connection& db) {
    return asPayload(fetchAllRecords<R>(db));
}

// A store whose install id cannot be read still exports: the id only names
// where a file came from.
std::string readInstallId(Connection& db) {
    try {
        std::optional<std::string> value;
        db.forEachRow("SELECT value FROM meta WHERE key = ?", {"install_id"}, [&](const Row& row) {
            // Only the first row counts; the optional keeps an empty first value from being
            // replaced by a later one.
            if (!value) value = row.text(0);
        });
        return value.value_or("");
    } catch (const DatabaseError&) {
        // Only DatabaseError is absorbed here; other exceptions still reach the caller.
        return "";
    }
}

}  // namespace

VaultPayload readSnapshot(Connection& db) {
    VaultPayload payload;
    payload.schemaVersion = 1;
    payload.installId = readInstallId(db);
    payload.vaults = fetchRows<VaultRecord>(db);
    payload.keys = fetchRows<KeyRecord>(db);
    payload.identities = fetchRows<IdentityRecord>(db);
    payload.groups = fetchRows<HostGroupRecord>(db);
    payload.hosts = fetchRows<HostRecord>(db);
    payload.forwardingRules = fetchRows<ForwardingRuleRecord>(db);
    payload.knownHosts = fetchRows<KnownHostRecord>(db);
    payload.tombstones = fetchRows<TombstoneRecord>(db);
    payload.settings = loadSettings(db);
    return payload;
}

LocalVaultState readLocalState(Connection& db) {
    LocalVaultState state;
    state.vaults = fetchRows<VaultRecord>(db);
    state.identities = fetchRows<IdentityRecord>(db);
    state.keys = fetchRows<KeyRecord>(db);
    state.hosts = fetchRows<HostRecord>(db);
    state.groups = fetchRows<HostGroupRecord>(db);
    state.forwardingRules = fetchRows<ForwardingRuleRecord>(db);
    state.knownHosts = fetchRows<KnownHostRecord>(db);
    state.tombstones = fetchRows<TombstoneRecord>(db);
    return state;
}

std::map<std::string, JSONScalar> loadSettings(Connection& db) {
    std::map<std::string, JSONScalar> settings;
    // Each value becomes a string scalar, even "true" or "5". settingText returns strings
    // unchanged, so a replace import of an exported payload stores the same text again.
    db.forEachRow("SELECT key, value FROM app_setting", {},
                  [&](const Row& row) { settings.insert_or_assign(row.text(0), JSONScalar(row.text(1))); });
    return settings;
}

asio::awaitable<VaultPayload> snapshot(VaultDatabase database) {
    auto read = [](Connection& db) { return db.readTransaction(readSnapshot); };
    // The handle was taken by value, so the coroutine frame keeps it alive while the read is
    // pending.
    co_return co_await database.dbQueue()->asyncRead(read, asio::use_awaitable);
}

asio::awaitable<LocalVaultState> loadLocalState(VaultDatabase database) {
    auto read = [](Connection& db) { return db.readTransaction(readLocalState); };
    co_return co_await database.dbQueue()->asyncRead(read, asio::use_awaitable);
}

}  // namespace orrindel::VaultStore
