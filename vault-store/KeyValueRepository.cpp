/*
 * Holds the SQL and the JSON encoding that the repository's queued operations call. The table name
 * is joined into the statement text from the enum, while keys and values are bound as parameters.
 */
#include <vault-store/KeyValueRepository.hpp>

#include <cmath>

namespace orrindel {

namespace {

std::string tableName(KeyValueTable table) { return table == KeyValueTable::meta ? "meta" : "app_setting"; }

// nlohmann-json writes a NaN or an infinity as null, which would not read
// back as the value stored: refuse it instead.
bool encodable(const nlohmann::json& json) {
    if (json.is_number_float()) return std::isfinite(json.get<double>());
    // Arrays and objects are searched at every depth, so one infinity in {"a": [1, inf]} refuses
    // the whole value.
    if (json.is_structured()) {
        for (const auto& element : json) {
            if (!encodable(element)) return false;
        }
    }
    return true;
}

}  // namespace

void KeyValueRepository::setText(Connection& db, KeyValueTable table, const std::string& key,
                                 const std::string& value) {
    db.execute("INSERT OR REPLACE INTO " + tableName(table) + " (key, value) VALUES (?, ?)", {key, value});
}

std::optional<std::string> KeyValueRepository::getText(Connection& db, KeyValueTable table, const std::string& key) {
    // Stays empty when no row matches, which keeps a missing key distinct from a stored empty
    // text.
    std::optional<std::string> value;
    db.forEachRow("SELECT value FROM " + tableName(table) + " WHERE key = ?", {key}, [&](const Row& row) {
        if (!value) value = row.text(0);
    });
    return value;
}

void KeyValueRepository::removeKey(Connection& db, KeyValueTable table, const std::string& key) {
    db.execute("DELETE FROM " + tableName(table) + " WHERE key = ?", {key});
}

std::string KeyValueRepository::encode(const nlohmann::json& json) {
    // Has to run before dump(), which would write null without raising an error.
    if (!encodable(json)) throw EncodingError("value cannot be encoded as JSON: a number is not finite");
    try {
        // dump() throws on text that is not UTF-8. setEncoded evaluates this call before setText
        // runs its statement, so a failure leaves the stored value untouched.
        return json.dump();
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError(std::string("value cannot be encoded as JSON: ") + error.what());
    }
}

}  // namespace orrindel
