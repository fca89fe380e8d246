#include <vault-store/Connection.hpp>

#include <vault-store/DatabaseError.hpp>
#include <vault-store/WipedSqliteMemory.hpp>

#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orrindel {

namespace {

// SQLite would create the file 0644 (less the umask); the vault is private to
// its user. The journal takes the database file's mode, so it follows.
void createPrivateFileIfMissing(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw DatabaseError(SQLITE_CANTOPEN, "cannot create " + path.string() + ": " + std::strerror(errno));
    }
}

}  // namespace

Connection::Connection(const std::filesystem::path& path) {
    wipeSqliteMemoryOnFree();
    createPrivateFileIfMissing(path);
    const int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        const int extended = db_ != nullptr ? sqlite3_extended_errcode(db_) : code;
        std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        throw DatabaseError(extended, std::move(message));
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another connection to the same file (a second handle kept by running
    // work after a lock and unlock) may hold a write for a moment: wait it
    // out instead of failing with "database is locked".
    sqlite3_busy_timeout(db_, kBusyWaitMilliseconds);
}

Connection::~Connection() {
    statements_.clear();
    sqlite3_close(db_);
}

void Connection::execute(std::string_view sql, const SqlArguments& arguments) {
    Use use(*this, sql);
    use->bind(arguments);
    while (use->step()) {
    }
}

void Connection::executeSensitive(std::string_view sql) {
    Statement statement(db_, sql, /*reportable=*/false);
    while (statement.step()) {
    }
}

std::optional<std::int64_t> Connection::fetchInteger(std::string_view sql, const SqlArguments& arguments) {
    Use use(*this, sql);
    use->bind(arguments);
    if (!use->step()) return std::nullopt;
    return use->row().integer(0);
}

std::int64_t Connection::changes() const noexcept { return sqlite3_changes(db_); }

bool Connection::inTransaction() const noexcept { return sqlite3_get_autocommit(db_) == 0; }

void Connection::releaseCachedPages() noexcept {
    // The B-tree builds each row it writes in a scratch buffer that lives as
    // long as the connection, and keeps the last one there (a key's
    // passphrase, a login's password): build a row of zeros larger than the
    // largest page over it, in a transaction that is rolled back.
    if (!inTransaction()) {
        sqlite3_exec(db_,
                     "BEGIN; CREATE TABLE scratch_overwrite (b); "
                     "INSERT INTO scratch_overwrite VALUES (zeroblob(65536)); "
                     "ROLLBACK",
                     nullptr, nullptr, nullptr);
        if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_db_release_memory(db_);
    // SQLCipher decrypts each page read through one buffer of its own and
    // keeps the last one there: have it read the schema page, which holds
    // no row of the vault, over it.
    sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_db_release_memory(db_);
}

void Connection::rollback() noexcept {
    // Some errors (a full disk, an interrupted statement) roll back on their own.
    if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Connection::Use::Use(Connection& connection, std::string_view sql) {
    auto& statements = connection.statements_;
    auto found = statements.find(std::string(sql));
    if (found == statements.end()) {
        found = statements.emplace(std::string(sql), std::make_unique<Statement>(connection.db_, sql)).first;
    }
    if (found->second->busy()) {
        owned_ = std::make_unique<Statement>(connection.db_, sql);
        statement_ = owned_.get();
    } else {
        statement_ = found->second.get();
    }
}

Connection::Use::~Use() { statement_->reset(); }

}  // namespace orrindel
