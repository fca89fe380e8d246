#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orrindel {

// A failure reported by SQLite, with its result codes and its own message.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int extendedResultCode, std::string message, std::string sql = {});

    // The primary result code, e.g. SQLITE_NOTADB (26) or SQLITE_CONSTRAINT (19).
    int resultCode() const noexcept { return extendedResultCode_ & 0xff; }
    int extendedResultCode() const noexcept { return extendedResultCode_; }
    const std::string& message() const noexcept { return message_; }
    // The statement that failed; empty when none was running.
    const std::string& sql() const noexcept { return sql_; }

private:
    int extendedResultCode_;
    std::string message_;
    std::string sql_;
};

// An update named a row that does not exist; nothing was written.
class RecordNotFoundError : public std::runtime_error {
public:
    explicit RecordNotFoundError(std::string_view table);

    const std::string& table() const noexcept { return table_; }

private:
    std::string table_;
};

}  // namespace orrindel
