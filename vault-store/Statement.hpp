#pragma once

#include <vault-store/SqlValue.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orrindel {

enum class ColumnType { integer, real, text, blob, null };

// The current row of a running statement; valid until the statement steps on.
class Row {
public:
    int columnCount() const noexcept;
    // -1 when the row has no column of that name.
    int columnIndex(std::string_view name) const noexcept;
    ColumnType type(int index) const noexcept;
    std::int64_t integer(int index) const noexcept;
    double real(int index) const noexcept;
    std::string text(int index) const;

private:
    friend class Statement;
    explicit Row(const class Statement& statement) : statement_(statement) {}
    const class Statement& statement_;
};

// One prepared statement. Reset and unbound after every use, so a cached
// statement can be run again.
class Statement {
public:
    // Prepares exactly one statement; trailing statements in `sql` are an error.
    // With `reportable` false the text never appears in an error (key pragmas).
    Statement(sqlite3* db, std::string_view sql, bool reportable = true);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(const SqlArguments& arguments);
    // true while a row is available; throws DatabaseError on failure.
    bool step();
    Row row() const { return Row(*this); }
    void reset() noexcept;
    bool busy() const noexcept;

private:
    friend class Row;
    [[noreturn]] void fail(int code) const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool reportable_;
    std::vector<std::string> columnNames_;
};

}  // namespace orrindel
