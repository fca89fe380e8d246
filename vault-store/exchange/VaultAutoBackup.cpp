/*
 * Writes a sealed backup file named after the UTC day and removes surplus older ones. runIfNeeded
 * drives the sequence: it makes the folder, stops if the day's name is taken, and otherwise reads
 * a snapshot, seals it to disk and prunes. No other record is kept: the file name shows whether
 * the day is done, and its text order serves as the age order for pruning.
 */
#include <vault-store/exchange/VaultAutoBackup.hpp>

#include <vault-store/exchange/ExchangeFile.hpp>
#include <vault-store/exchange/StoreSnapshot.hpp>

#include <VaultCore/AtomicFile.hpp>
#include <VaultCore/Timestamps.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace orrindel::VaultAutoBackup {

namespace {

constexpr std::string_view namePrefix = "auto-";
constexpr std::string_view nameSuffix = ".orrindel";

std::string utcDayText(std::chrono::system_clock::time_point date) {
    // floor rounds down for times before 1970 too, where a plain duration cast would round towards
    // zero and give the following day.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(date)};
    char buffer[32];
    // The zero padding makes text order equal date order, which prune relies on: "09" sorts before
    // "10", while a bare "9" would sort after it.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buffer;
}

bool isAutomaticBackupName(std::string_view name) {
    // The part in between is not examined, so "auto-x.orrindel" counts as a backup as well and
    // takes part in pruning.
    return name.size() >= namePrefix.size() + nameSuffix.size() && name.starts_with(namePrefix) &&
           name.ends_with(nameSuffix);
}

// The backups hold every secret of the vault, sealed: the folders made for
// them are private like the support folder they live in.
void createPrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path current;
    for (const auto& part : folder) {
        current /= part;
        // mkdir makes one level at a time, so a/b is tried as a, then a/b. A level that exists,
        // perhaps made by another process just now, is accepted and keeps its mode.
        if (::mkdir(current.c_str(), 0700) == 0 || errno == EEXIST) continue;
        throw std::system_error(errno, std::generic_category(), "create " + current.string());
    }
    // EEXIST is also reported for a plain file in the way, so the final path still has to prove to
    // be a directory.
    if (!std::filesystem::is_directory(folder)) {
        throw std::system_error(ENOTDIR, std::generic_category(), "create " + folder.string());
    }
}

bool somethingExistsAt(const std::filesystem::path& path) {
    struct stat info {};
    // lstat does not follow links, so even a dangling link with the day's name counts as taken.
    if (::lstat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT) return false;
    // Other errors leave it unknown whether the path is taken, so they are not treated as absence.
    throw std::system_error(errno, std::generic_category(), "inspect " + path.string());
}

}  // namespace

std::string fileName(std::chrono::system_clock::time_point date) {
    return std::string(namePrefix) + utcDayText(date) + std::string(nameSuffix);
}

void prune(const std::filesystem::path& folder, const std::optional<std::string>& keep) noexcept {
    try {
        std::vector<std::string> names;
        bool keepPresent = false;
        std::error_code error;
        // The error_code forms end the loop on a failure instead of throwing.
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            std::string name = entry->path().filename().string();
            if (!isAutomaticBackupName(name)) continue;
            if (keep && name == *keep) {
                keepPresent = true;
            } else {
                names.push_back(std::move(name));
            }
        }
        // After a failed listing, a missing folder included, nothing is removed.
        if (error) return;
        // keep fills one of the seven places. With nine backups including it, names holds eight,
        // the quota is six and the two that sort first are removed.
        const std::size_t quota = keepPresent ? keptBackups - 1 : keptBackups;
        // Returning here also stops the unsigned subtraction below from wrapping around.
        if (names.size() <= quota) return;
        std::sort(names.begin(), names.end());
        for (std::size_t i = 0; i < names.size() - quota; ++i) {
            // The error is not looked at, so one file that cannot be removed does not hold up the
            // rest.
            std::filesystem::remove(folder / names[i], error);
        }
    } catch (...) {
        // Pruning is housekeeping: it never fails the backup that ran it.
    }
}

void removeUnfinishedWrites(const std::filesystem::path& folder) noexcept {
    orrindel::removeUnfinishedWrites(folder, isAutomaticBackupName);
}

asio::awaitable<std::optional<std::filesystem::path>> runIfNeeded(VaultDatabase database,
                                                                  std::shared_ptr<const SecureBytes> password,
                                                                  std::filesystem::path folder,
                                                                  std::chrono::system_clock::time_point date,
                                                                  std::int64_t memKiB) {
    createPrivateFolders(folder);
    const std::string name = fileName(date);
    const auto path = folder / name;
    if (somethingExistsAt(path)) co_return std::nullopt;

    const auto payload = co_await VaultStore::snapshot(database);
    const std::string_view passphrase(reinterpret_cast<const char*>(password->ptr()), password->count());
    ExchangeFile::writeSealed(payload, passphrase, memKiB, iso8601Text(date), ExchangeFile::deviceName(), std::nullopt,
                              path);
    // Naming the new file protects it even when the clock is set back and its date sorts before
    // the seven others.
    prune(folder, name);
    co_return path;
}

}  // namespace orrindel::VaultAutoBackup
