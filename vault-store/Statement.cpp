/*
 * Compiles, binds and steps one SQLite statement and reads its current row. Row holds only a
 * reference to the statement, so it shows whatever row the last step reached. A statement that has
 * been stepped must be reset before it is bound again. Failures leave as DatabaseError, with the
 * SQL text included only when the statement is reportable.
 */
#include <vault-store/Statement.hpp>

#include <vault-store/DatabaseError.hpp>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace orrindel {

namespace {

// The connection's extended code says more than the plain one, such as 2067 for a broken UNIQUE
// constraint instead of 19. It describes the latest call, so nothing else may use the connection
// in between.
[[noreturn]] void throwError(sqlite3* db, int code, const std::string& sql) {
    const int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw DatabaseError(extended, message != nullptr ? message : sqlite3_errstr(code), sql);
}

// The cast matters because isspace is undefined for negative values, which UTF-8 bytes can be
// where char is signed.
bool onlyWhitespace(const char* begin, const char* end) {
    return std::all_of(begin, end, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql, bool reportable) : db_(db), reportable_(reportable) {
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw DatabaseError(SQLITE_TOOBIG, "statement text too long");
    }
    const char* tail = nullptr;
    const int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (code != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        throwError(db, code, reportable ? std::string(sql) : std::string());
    }
    // Empty or comment-only text prepares without error but yields no statement. "SELECT 1; "
    // passes, "SELECT 1; SELECT 2" does not. The destructor does not run when a constructor
    // throws, hence the explicit finalize.
    if (stmt_ == nullptr || !onlyWhitespace(tail, sql.data() + sql.size())) {
        sqlite3_finalize(stmt_);
        throw DatabaseError(SQLITE_MISUSE, "expected exactly one statement",
                            reportable ? std::string(sql) : std::string());
    }
    const int count = sqlite3_column_count(stmt_);
    columnNames_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) columnNames_.emplace_back(sqlite3_column_name(stmt_, i));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(const SqlArguments& arguments) {
    // SQLite would silently treat a parameter left unbound as NULL, so the count must match
    // exactly.
    if (static_cast<int>(arguments.size()) != sqlite3_bind_parameter_count(stmt_)) {
        throw DatabaseError(SQLITE_RANGE, "wrong number of arguments for the statement",
                            reportable_ ? std::string(sqlite3_sql(stmt_)) : std::string());
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // SQLite numbers parameters from 1.
        const int index = static_cast<int>(i) + 1;
        const auto& value = arguments[i].storage();
        int code = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(value)) {
            code = sqlite3_bind_null(stmt_, index);
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            code = sqlite3_bind_int64(stmt_, index, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            code = sqlite3_bind_double(stmt_, index, *real);
        } else {
            const auto& text = std::get<std::string>(value);
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the arguments may be destroyed
            // before the statement runs.
            code = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (code != SQLITE_OK) fail(code);
    }
}

bool Statement::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail(code);
}

// A reset alone keeps the bound values; clearing them releases SQLite's copies. The result of
// sqlite3_reset only repeats an error that step has already thrown.
void Statement::reset() noexcept {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::busy() const noexcept { return sqlite3_stmt_busy(stmt_) != 0; }

void Statement::fail(int code) const {
    throwError(db_, code, reportable_ ? std::string(sqlite3_sql(stmt_)) : std::string());
}

int Row::columnCount() const noexcept { return static_cast<int>(statement_.columnNames_.size()); }

int Row::columnIndex(std::string_view name) const noexcept {
    const auto& names = statement_.columnNames_;
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

// Ask for the type before calling text(), which may convert the value and leave its reported type
// undefined.
ColumnType Row::type(int index) const noexcept {
    switch (sqlite3_column_type(statement_.stmt_, index)) {
        case SQLITE_INTEGER:
            return ColumnType::integer;
        case SQLITE_FLOAT:
            return ColumnType::real;
        case SQLITE_TEXT:
            return ColumnType::text;
        case SQLITE_BLOB:
            return ColumnType::blob;
        default:
            return ColumnType::null;
    }
}

// SQLite converts instead of failing: NULL reads as 0, so check type() first where that matters.
std::int64_t Row::integer(int index) const noexcept { return sqlite3_column_int64(statement_.stmt_, index); }

double Row::real(int index) const noexcept { return sqlite3_column_double(statement_.stmt_, index); }

std::string Row::text(int index) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_.stmt_, index));
    // Asked after sqlite3_column_text, so the size is that of the UTF-8 text. NULL becomes an
    // empty string.
    const int size = sqlite3_column_bytes(statement_.stmt_, index);
    return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace orrindel
