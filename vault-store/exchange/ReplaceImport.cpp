/*
 * Empties the store's tables and refills them from a payload on one connection, turning payload
 * items into records and setting values into text on the way. All deletes run before the first
 * insert, because plain inserts would collide with rows still present. applyReplace wraps this
 * routine in a queued write; a caller that already holds a write transaction calls the routine
 * directly.
 */
#include <vault-store/exchange/ReplaceImport.hpp>

#include <vault-store/RowOperations.hpp>
#include <vault-store/TombstoneRepository.hpp>
#include <vault-store/exchange/PayloadConversion.hpp>

#include <asio/use_awaitable.hpp>

#include <array>
#include <charconv>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orrindel::VaultStore {

namespace {

// Children before their parents, so that with foreign keys deferred no
// cascade has anything left to do.
constexpr std::array<std::string_view, 9> replacedTables{
    ForwardingRuleRecord::tableName, HostRecord::tableName,      HostGroupRecord::tableName,
    IdentityRecord::tableName,       KeyRecord::tableName,       VaultRecord::tableName,
    KnownHostRecord::tableName,      TombstoneRecord::tableName, "app_setting"};

template <class Row>
void insertAll(Connection& db, const std::vector<Row>& rows) {
    for (const Row& row : rows) insertRecord(db, asRecord(row));
}

std::string doubleText(double value) {
    char buffer[64];
    // The shortest form that reads back as the same double takes at most 24 characters, so the
    // buffer holds it. Unlike printf, to_chars ignores the locale and writes a point as the
    // decimal mark.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // to_chars writes 3.0 as "3", which becomes "3.0" here and stays distinct from an integer.
    // "0.5" and "1e+22" contain another character and are left alone.
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string settingText(const JSONScalar& value) {
    return std::visit(
        [](const auto& scalar) -> std::string {
            using T = std::decay_t<decltype(scalar)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return scalar;
            } else if constexpr (std::is_same_v<T, bool>) {
                // Without this branch a flag would reach std::to_string and be stored as "1" or
                // "0".
                return scalar ? "true" : "false";
            } else if constexpr (std::is_same_v<T, double>) {
                return doubleText(scalar);
            } else {
                return std::to_string(scalar);
            }
        },
        value);
}

void applyReplaceInTransaction(Connection& db, const VaultPayload& payload) {
    db.execute("PRAGMA defer_foreign_keys = ON");
    for (const auto table : replacedTables) db.execute("DELETE FROM " + std::string(table));

    insertAll(db, payload.vaults);
    insertAll(db, payload.groups);
    insertAll(db, payload.keys);
    insertAll(db, payload.identities);
    insertAll(db, payload.hosts);
    insertAll(db, payload.forwardingRules);
    insertAll(db, payload.knownHosts);
    for (const auto& tombstone : payload.tombstones) {
        writeTombstone(db, tombstone.entity, tombstone.id, tombstone.deletedAt);
    }
    for (const auto& [key, value] : payload.settings) {
        db.execute("INSERT OR REPLACE INTO app_setting (key, value) VALUES (?, ?)", {key, settingText(value)});
    }
}

asio::awaitable<void> applyReplace(VaultPayload payload, VaultDatabase database) {
    // The shared pointer keeps the work cheap to copy and the payload alive until the write has
    // run.
    auto work = [payload = std::make_shared<const VaultPayload>(std::move(payload))](Connection& db) {
        applyReplaceInTransaction(db, *payload);
    };
    co_await database.dbQueue()->asyncWrite(std::move(work), asio::use_awaitable);
}

}  // namespace orrindel::VaultStore
