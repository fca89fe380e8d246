#pragma once

#include <QString>

#include <filesystem>
#include <stdexcept>

#include <sys/types.h>

namespace orrindel {

// No usable support folder: the application cannot keep a vault and does not
// start. what() is a sentence for the user.
class SupportDirectoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The inputs of the choice, so tests can give their own.
struct SupportDirectoryLookup {
    QString dataLocation;  // the platform's per-user data folder, as looked up
    std::filesystem::path home;
    uid_t user = 0;
};

// The folder that holds "keyslot.json", "vault.db" and "backups": "Orrindel"
// inside the per-user data folder (created when missing; the "Orrindel"
// folder itself is made with the vault). When that lookup answers nothing
// usable (empty, relative, or a folder that cannot be created) it is the
// private folder "~/.orrindel", created 0700 now — never a shared temporary
// folder, where another user could plant or read files. A "~/.orrindel" that
// is not a plain folder of this user is refused. Throws SupportDirectoryError.
std::filesystem::path resolveSupportDirectory(const SupportDirectoryLookup& lookup);

// resolveSupportDirectory for this user and session.
std::filesystem::path defaultSupportDirectory();

}  // namespace orrindel
