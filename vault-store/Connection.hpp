#pragma once

#include <vault-store/SqlValue.hpp>
#include <vault-store/Statement.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

struct sqlite3;

namespace orrindel {

// One SQLite connection. Not thread-safe: it belongs to the database queue's
// worker and is only handed to code running there.
class Connection {
public:
    // How long a statement waits for another connection's lock on the file
    // before it fails as busy.
    static constexpr int kBusyWaitMilliseconds = 5000;

    // Opens (creating it 0600 when missing) the database file at path.
    explicit Connection(const std::filesystem::path& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void execute(std::string_view sql, const SqlArguments& arguments = {});

    // Runs a statement whose text is a secret (a key pragma): it is neither
    // cached nor quoted in errors.
    void executeSensitive(std::string_view sql);

    // Calls onRow(const Row&) for every row of the result.
    template <class OnRow>
    void forEachRow(std::string_view sql, const SqlArguments& arguments, OnRow&& onRow) {
        Use use(*this, sql);
        use->bind(arguments);
        while (use->step()) onRow(use->row());
    }

    // The first column of the first row as an integer; nothing without a row.
    std::optional<std::int64_t> fetchInteger(std::string_view sql, const SqlArguments& arguments = {});

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const noexcept;
    bool inTransaction() const noexcept;
    // Frees the decrypted pages no statement holds, wiped (see
    // WipedSqliteMemory), and overwrites the last row written and the last
    // page SQLCipher decrypted.
    void releaseCachedPages() noexcept;

    // Runs body(*this) between BEGIN IMMEDIATE and COMMIT; any exception,
    // a failing COMMIT included, rolls back and is rethrown.
    template <class Body>
    auto writeTransaction(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
        return transaction("BEGIN IMMEDIATE", body);
    }

    // Runs body(*this) inside one deferred transaction, so that all its
    // queries see the same state of the file; any exception ends the
    // transaction and is rethrown.
    template <class Body>
    auto readTransaction(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
        return transaction("BEGIN", body);
    }

private:
    template <class Body>
    auto transaction(std::string_view begin, Body& body) -> std::invoke_result_t<Body&, Connection&> {
        execute(begin);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&, Connection&>>) {
                body(*this);
                execute("COMMIT");
            } else {
                auto result = body(*this);
                execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // A prepared statement for one use: cached by SQL text, or a private one
    // when the cached statement is still running (a nested query).
    class Use {
    public:
        Use(Connection& connection, std::string_view sql);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Statement* operator->() const noexcept { return statement_; }

    private:
        std::unique_ptr<Statement> owned_;
        Statement* statement_;
    };

    void rollback() noexcept;

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
};

}  // namespace orrindel
