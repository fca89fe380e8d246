#pragma once

// The row operations every record type supports, built from its table name,
// its codingKeys and its RecordMapping. Table and column names come only from
// those compile-time constants; values are always bound parameters.

#include <vault-store/Connection.hpp>
#include <vault-store/DatabaseError.hpp>
#include <vault-store/RecordMapping.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

namespace detail {

std::string insertSql(std::string_view table, std::span<const std::string_view> columns);
// SET every non-key column (in column order), then WHERE the key columns.
std::string updateSql(std::string_view table, std::span<const std::string_view> columns,
                      std::span<const std::string_view> key);
std::string selectAllSql(std::string_view table);
std::string selectByKeySql(std::string_view table, std::span<const std::string_view> key);
std::string deleteByKeySql(std::string_view table, std::span<const std::string_view> key);
// Reorders a record's values to match updateSql: non-key values, then key values.
SqlArguments updateArguments(SqlArguments values, std::span<const std::string_view> columns,
                             std::span<const std::string_view> key);

}  // namespace detail

// A plain INSERT of every column: no replace, no ignore on conflict.
template <MappedRecord R>
void insertRecord(Connection& db, const R& record) {
    static const std::string sql = detail::insertSql(R::tableName, R::codingKeys);
    db.execute(sql, RecordMapping<R>::values(record));
}

// Updates every other column of the row with the record's key; false, and
// nothing written, when there is no such row.
template <MappedRecord R>
bool updateRecordIfPresent(Connection& db, const R& record) {
    constexpr auto& key = RecordMapping<R>::primaryKey;
    static const std::string sql = detail::updateSql(R::tableName, R::codingKeys, key);
    db.execute(sql, detail::updateArguments(RecordMapping<R>::values(record), R::codingKeys, key));
    return db.changes() > 0;
}

// As updateRecordIfPresent; throws RecordNotFoundError when there is no such row.
template <MappedRecord R>
void updateRecord(Connection& db, const R& record) {
    if (!updateRecordIfPresent(db, record)) throw RecordNotFoundError(R::tableName);
}

// The key values in primaryKey order; true when a row was deleted.
template <MappedRecord R>
bool deleteRecord(Connection& db, const SqlArguments& key) {
    static const std::string sql = detail::deleteByKeySql(R::tableName, RecordMapping<R>::primaryKey);
    db.execute(sql, key);
    return db.changes() > 0;
}

// Decodes every row of a query returning the table's columns; one row that
// cannot be read fails the whole fetch.
template <MappedRecord R>
std::vector<R> fetchRecords(Connection& db, std::string_view sql, const SqlArguments& arguments = {}) {
    std::vector<R> records;
    db.forEachRow(sql, arguments, [&](const Row& row) { records.push_back(RecordMapping<R>::read(row)); });
    return records;
}

template <MappedRecord R>
std::optional<R> fetchRecord(Connection& db, const SqlArguments& key) {
    static const std::string sql = detail::selectByKeySql(R::tableName, RecordMapping<R>::primaryKey);
    auto records = fetchRecords<R>(db, sql, key);
    if (records.empty()) return std::nullopt;
    return std::move(records.front());
}

// In no defined order.
template <MappedRecord R>
std::vector<R> fetchAllRecords(Connection& db) {
    static const std::string sql = detail::selectAllSql(R::tableName);
    return fetchRecords<R>(db, sql);
}

}  // namespace orrindel
