/*
 * Builds SQL text and argument order for single-table row operations, touching no database itself.
 * Names are pasted into the text while every value becomes a "?", so the order of placeholders
 * must match the order in which arguments are bound; updateSql and updateArguments have to change
 * together.
 */
#include <vault-store/RowOperations.hpp>

#include <algorithm>

namespace orrindel::detail {

namespace {

bool isKey(std::string_view column, std::span<const std::string_view> key) {
    return std::find(key.begin(), key.end(), column) != key.end();
}

// For the key {"entity", "id"} this gives "entity = ? AND id = ?". An empty key would leave
// nothing after WHERE, which SQLite rejects as a syntax error.
std::string keyCondition(std::span<const std::string_view> key) {
    std::string condition;
    for (const auto column : key) {
        if (!condition.empty()) condition += " AND ";
        condition += std::string(column) + " = ?";
    }
    return condition;
}

}  // namespace

std::string insertSql(std::string_view table, std::span<const std::string_view> columns) {
    std::string names;
    std::string placeholders;
    for (const auto column : columns) {
        if (!names.empty()) {
            names += ", ";
            placeholders += ", ";
        }
        names += column;
        placeholders += "?";
    }
    return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + placeholders + ")";
}

// Columns id, name, port with key id give "SET name = ?, port = ? WHERE id = ?". At least one
// column must lie outside the key, as SQL has no empty SET list.
std::string updateSql(std::string_view table, std::span<const std::string_view> columns,
                      std::span<const std::string_view> key) {
    std::string assignments;
    for (const auto column : columns) {
        if (isKey(column, key)) continue;
        if (!assignments.empty()) assignments += ", ";
        assignments += std::string(column) + " = ?";
    }
    return "UPDATE " + std::string(table) + " SET " + assignments + " WHERE " + keyCondition(key);
}

std::string selectAllSql(std::string_view table) { return "SELECT * FROM " + std::string(table); }

std::string selectByKeySql(std::string_view table, std::span<const std::string_view> key) {
    return selectAllSql(table) + " WHERE " + keyCondition(key);
}

std::string deleteByKeySql(std::string_view table, std::span<const std::string_view> key) {
    return "DELETE FROM " + std::string(table) + " WHERE " + keyCondition(key);
}

// Needs one value per column, in column order, and each key name among the columns. With key id,
// columns id, name, port and values a, b, 22 come out as b, 22, a.
SqlArguments updateArguments(SqlArguments values, std::span<const std::string_view> columns,
                             std::span<const std::string_view> key) {
    SqlArguments arguments;
    arguments.reserve(values.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!isKey(columns[i], key)) arguments.push_back(std::move(values[i]));
    }
    for (const auto column : key) {
        const auto position = std::find(columns.begin(), columns.end(), column) - columns.begin();
        arguments.push_back(std::move(values[static_cast<std::size_t>(position)]));
    }
    return arguments;
}

}  // namespace orrindel::detail
