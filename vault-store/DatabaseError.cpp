/*
 * Builds the what() text of the store's exceptions at construction, beside the fields their
 * accessors return.
 */
#include <vault-store/DatabaseError.hpp>

#include <utility>

namespace orrindel {

namespace {

std::string describe(int code, const std::string& message, const std::string& sql) {
    std::string text = "SQLite error " + std::to_string(code) + ": " + message;
    if (!sql.empty()) text += " (while running: " + sql + ")";
    return text;
}

}  // namespace

// The base is initialised before the members, so describe reads message and sql before they are
// moved from.
DatabaseError::DatabaseError(int extendedResultCode, std::string message, std::string sql)
    : std::runtime_error(describe(extendedResultCode, message, sql)),
      extendedResultCode_(extendedResultCode),
      message_(std::move(message)),
      sql_(std::move(sql)) {}

RecordNotFoundError::RecordNotFoundError(std::string_view table)
    : std::runtime_error("no row to update in table " + std::string(table)), table_(table) {}

}  // namespace orrindel
