/*
 * Chooses the folder the vault lives in. The per-user data folder is tried first, and only when it
 * is unusable does the choice fall to a hidden folder in the home folder, which is created and
 * checked on the spot. Problems with that fallback end in a SupportDirectoryError, since no third
 * place is tried.
 */
#include <app/platform/SupportDirectory.hpp>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {

namespace {

namespace fs = std::filesystem;

// "/home/u/.local/share" gives "/home/u/.local/share/Orrindel"; only the part up to "share" is
// created here.
std::optional<fs::path> usableDataLocation(const QString& dataLocation) {
    if (dataLocation.isEmpty() || !QDir::isAbsolutePath(dataLocation)) return std::nullopt;
    if (!QDir().mkpath(dataLocation)) return std::nullopt;
    return fs::path(QFile::encodeName(dataLocation).toStdString()) / "Orrindel";
}

[[noreturn]] void refuse(const fs::path& folder, const std::string& why) {
    throw SupportDirectoryError("Orrindel cannot keep its vault in " + folder.string() + ": " + why + ".");
}

fs::path privateFallback(const fs::path& home, uid_t user) {
    if (home.empty() || !home.is_absolute()) {
        throw SupportDirectoryError("Orrindel cannot find a folder for its vault: no data folder and no home folder.");
    }
    const fs::path folder = home / ".orrindel";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) refuse(folder, std::strerror(errno));
    struct stat info {};
    // lstat does not follow links, so a symbolic link at this name is refused as not being a
    // folder.
    if (::lstat(folder.c_str(), &info) != 0) refuse(folder, std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) refuse(folder, "it is not a folder");
    if (info.st_uid != user) refuse(folder, "it belongs to another user");
    // Reached only for a folder this user owns. An older folder with mode 0755 is tightened to
    // 0700 rather than refused.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) refuse(folder, std::strerror(errno));
    return folder;
}

// HOME wins over the password database, and an empty HOME counts as unset. An empty result makes
// privateFallback throw.
fs::path homeFolder(uid_t user) {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        // The returned path copies the text, which lives in the local buffer.
        return found->pw_dir;
    }
    return {};
}

}  // namespace

fs::path resolveSupportDirectory(const SupportDirectoryLookup& lookup) {
    if (auto folder = usableDataLocation(lookup.dataLocation)) return *folder;
    return privateFallback(lookup.home, lookup.user);
}

fs::path defaultSupportDirectory() {
    const uid_t user = ::getuid();
    return resolveSupportDirectory(SupportDirectoryLookup{
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), homeFolder(user), user});
}

}  // namespace orrindel
