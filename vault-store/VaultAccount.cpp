/*
 * Creates, opens, resets and changes the password of a store folder holding a keyslot file and a
 * database. A password that fits the keyslot yields the master key, and that key opens the
 * database, so a password change rewrites the keyslot alone. The keyslot also marks the folder as
 * a store: creation refuses to run beside one, and moves aside a database found without one. The
 * functions in detail take their clock, keyslot writer and database opener from an Environment,
 * which the public ones default-construct. A password that does not fit gives nullopt or false,
 * not an exception.
 */
#include <vault-store/VaultAccount.hpp>

#include <VaultCore/AtomicFile.hpp>
#include <VaultCore/Keyslot.hpp>
#include <VaultCore/PasswordForms.hpp>
#include <VaultCore/Timestamps.hpp>
#include <VaultCore/Uuid.hpp>

#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orrindel::VaultAccount {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view keyslotName = "keyslot.json";
constexpr std::string_view databaseName = "vault.db";
// SQLite keeps a database's journal beside it under these suffixes; a stale
// one next to a new database would be replayed into it.
constexpr std::array<std::string_view, 3> journalSuffixes{"-journal", "-wal", "-shm"};

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Whether anything (a dangling link included) is at path; throws when that
// cannot be told.
bool present(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    // Only ENOENT counts as absent. Other errors, such as EACCES, throw, so a folder that cannot
    // be searched is not mistaken for an empty one.
    if (errno == ENOENT) return false;
    throwErrno(errno, "inspect " + path.string());
}

// Follows links, so a link to a folder is accepted as a folder.
bool isDirectory(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Like mkdir -p, but every folder made is private to its owner.
void createPrivateDirectories(const fs::path& directory) {
    fs::path current;
    for (const auto& part : directory) {
        current /= part;
        // "/a/b/" splits into "/", "a", "b" and an empty part; the root and the empty part need no
        // mkdir.
        if (part.empty() || part == current.root_path()) continue;
        // Creating first and checking afterwards tolerates another process making the same folder
        // meanwhile. Folders that already exist keep their permissions.
        if (::mkdir(current.c_str(), 0700) == 0) continue;
        // Saved at once, because the stat in isDirectory can overwrite errno.
        const int error = errno;
        if (isDirectory(current)) continue;
        // Something other than a folder is in the way.
        throwErrno(error == EEXIST ? ENOTDIR : error, "create folder " + current.string());
    }
}

// The database and its journal files, the database last.
std::vector<fs::path> databaseFiles(const fs::path& directory, std::string_view name) {
    // The order is fixed: "-journal", "-wal", "-shm", then the database. moveOrphanedDatabaseAside
    // pairs two such lists by index, and reset takes the database from the back.
    std::vector<fs::path> files;
    for (const auto suffix : journalSuffixes) files.push_back(directory / (std::string(name) + std::string(suffix)));
    files.push_back(directory / name);
    return files;
}

void renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    // The kernel checks and moves in one step, so a file that appeared at the target after the
    // name was chosen is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    // Some file systems cannot promise no-replace; the caller chose a free name.
    if ((errno == EINVAL || errno == ENOSYS) && !present(to) && ::rename(from.c_str(), to.c_str()) == 0) return;
    throwErrno(errno, "move " + from.string() + " to " + to.string());
}

// "vault.orphaned-20250102T090503Z.db", with "-2", "-3", … before ".db"
// when that name is taken; the journal files keep their suffixes after it,
// so the moved database still opens with them.
std::string freeOrphanName(const fs::path& directory, std::chrono::system_clock::time_point now) {
    std::string stamp = iso8601Text(now);
    std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
    for (int attempt = 1;; ++attempt) {
        const std::string name =
            "vault.orphaned-" + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : std::string()) + ".db";
        const auto files = databaseFiles(directory, name);
        // All four names must be free: a leftover journal under the chosen name would otherwise be
        // taken for the moved database's own.
        if (std::none_of(files.begin(), files.end(), present)) return name;
    }
}

// A database without a keyslot can never be opened again, but it may still be
// worth something to its owner: it is kept under another name rather than
// left where the new store would fail on it (or replay its journal).
void moveOrphanedDatabaseAside(const fs::path& directory, std::chrono::system_clock::time_point now) {
    const auto files = databaseFiles(directory, databaseName);
    if (std::none_of(files.begin(), files.end(), present)) return;
    const auto targets = databaseFiles(directory, freeOrphanName(directory, now));
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Journals that do not exist are skipped; those that do keep the suffix at the same index.
        if (present(files[i])) renameWithoutReplacing(files[i], targets[i]);
    }
}

// Gives callers one type for a failed write: a KeyslotWriteError passes through as it is, any
// other system_error is wrapped in one.
void writeKeyslotWith(const detail::Environment& environment, const KeyslotFile& file, const fs::path& directory) {
    try {
        environment.writeKeyslotFile(keyslotURL(directory), file);
    } catch (const KeyslotWriteError&) {
        throw;
    } catch (const std::system_error& error) {
        throw KeyslotWriteError(error);
    }
}

std::optional<SecureBytes> unwrapFromFile(std::string_view password, const fs::path& directory) {
    const KeyslotFile file = readKeyslotFile(keyslotURL(directory));
    // A password can have several byte forms; the first that unwraps the file wins, and nullopt
    // means that none did.
    for (const SecureBytes& form : PasswordForms::opening(password)) {
        if (auto masterKey = Keyslot::unwrap(PasswordForms::text(form), file)) return masterKey;
    }
    return std::nullopt;
}

void removeIfPresent(const fs::path& path) {
    // A file that is already gone counts as removed, so a reset that stopped halfway can be run
    // again.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwErrno(errno, "remove " + path.string());
    if (present(path)) throwErrno(EEXIST, "still present after removal: " + path.string());
}

}  // namespace

fs::path keyslotURL(const fs::path& directory) { return directory / keyslotName; }

fs::path databaseURL(const fs::path& directory) { return directory / databaseName; }

// Does not follow links, so a dangling keyslot link still counts as a store. A lookup that fails
// gives false here, whereas createWith throws in that case.
bool exists(const fs::path& directory) {
    std::error_code error;
    return fs::exists(fs::symlink_status(keyslotURL(directory), error));
}

VaultDatabase create(std::string_view password, const fs::path& directory, std::int64_t memKiB, bool calibrate) {
    return detail::createWith(detail::Environment{}, password, directory, memKiB, calibrate);
}

std::optional<VaultDatabase> unlock(std::string_view password, const fs::path& directory) {
    return detail::unlockWith(detail::Environment{}, password, directory);
}

// Yields the key without touching the database; open can use it later without the password.
std::optional<SecureBytes> unwrapMasterKey(std::string_view password, const fs::path& directory) {
    return unwrapFromFile(password, directory);
}

// Every exception becomes nullopt, so the caller cannot tell a wrong key from a missing or damaged
// database.
std::optional<VaultDatabase> open(const SecureBytes& masterKey, const fs::path& directory) noexcept {
    try {
        return VaultDatabase(databaseURL(directory), masterKey);
    } catch (...) {
        return std::nullopt;
    }
}

bool changePassword(std::string_view oldPassword, std::string_view newPassword, const fs::path& directory,
                    std::int64_t memKiB, bool keepMemKiB) {
    return detail::changePasswordWith(detail::Environment{}, oldPassword, newPassword, directory, memKiB,
                                      keepMemKiB);
}

void reset(const fs::path& directory) {
    // The keyslot goes first: if a later removal fails, what remains is a database without a
    // keyslot, which createWith knows how to move aside.
    removeIfPresent(keyslotURL(directory));
    const auto files = databaseFiles(directory, databaseName);
    // The database itself first, then whatever journal it left.
    removeIfPresent(files.back());
    for (std::size_t i = 0; i + 1 < files.size(); ++i) removeIfPresent(files[i]);
}

void removeUnfinishedWrites(const fs::path& directory) noexcept {
    // The qualification is needed, as the plain name would find this one-argument function and
    // hide the outer one. The filter limits the cleanup to the keyslot's name.
    orrindel::removeUnfinishedWrites(directory, [](std::string_view name) { return name == keyslotName; });
}

void writeKeyslot(const KeyslotFile& file, const fs::path& directory) {
    writeKeyslotWith(detail::Environment{}, file, directory);
}

// Turns the asynchronous write into a blocking call. The handler is bound to a local io_context
// driven by run() on this thread, and failure is read only after run() returns.
void storeInstallId(const VaultDatabase& database, const std::string& installId) {
    asio::io_context completion;
    std::exception_ptr failure;
    database.meta().set(installId, "install_id",
                        asio::bind_executor(completion, [&](std::exception_ptr error) { failure = error; }));
    completion.run();
    if (failure) std::rethrow_exception(failure);
}

namespace detail {

VaultDatabase createWith(const Environment& environment, std::string_view password, const fs::path& directory,
                         std::int64_t memKiB, bool calibrate) {
    createPrivateDirectories(directory);
    // Read once, so an orphan's name and the new keyslot carry the same time.
    const auto createdAt = environment.now();
    // Checked before any file is moved or written, so an existing store keeps its keyslot and
    // database.
    if (present(keyslotURL(directory))) {
        throwErrno(EEXIST, "a store already exists in " + directory.string());
    }
    moveOrphanedDatabaseAside(directory, createdAt);
    const SecureBytes sealing = PasswordForms::sealing(password);
    const NewKeyslot keyslot = Keyslot::create(PasswordForms::text(sealing), memKiB, calibrate, createdAt);
    // Written before the database is opened: an interruption between the two leaves a keyslot
    // without data, not data whose key is lost.
    writeKeyslotWith(environment, keyslot.file, directory);
    VaultDatabase database = environment.openDatabase(databaseURL(directory), keyslot.masterKey);
    storeInstallId(database, newUuidText());
    return database;
}

// Returns nullopt only when the password does not fit; an exception from opening the database
// reaches the caller.
std::optional<VaultDatabase> unlockWith(const Environment& environment, std::string_view password,
                                        const fs::path& directory) {
    const auto masterKey = unwrapFromFile(password, directory);
    if (!masterKey) return std::nullopt;
    return environment.openDatabase(databaseURL(directory), *masterKey);
}

bool changePasswordWith(const Environment& environment, std::string_view oldPassword, std::string_view newPassword,
                        const fs::path& directory, std::int64_t memKiB, bool keepMemKiB) {
    const KeyslotFile file = readKeyslotFile(keyslotURL(directory));
    const SecureBytes sealing = PasswordForms::sealing(newPassword);
    for (const SecureBytes& old : PasswordForms::opening(oldPassword)) {
        const auto rewrapped =
            Keyslot::rewrap(PasswordForms::text(old), PasswordForms::text(sealing), file, memKiB, keepMemKiB);
        // Nothing is written until an old form fits, so a wrong old password leaves the keyslot
        // file as it was. The first fit ends the loop, so the file is written at most once.
        if (!rewrapped) continue;
        writeKeyslotWith(environment, *rewrapped, directory);
        return true;
    }
    return false;
}

}  // namespace detail
}  // namespace orrindel::VaultAccount
