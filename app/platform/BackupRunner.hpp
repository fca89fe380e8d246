#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <VaultCore/SecureBytes.hpp>

#include <filesystem>

namespace orrindel {

// Writes the day's automatic backup in the background. The caller neither
// waits nor hears back: a backup that fails leaves the vault as it is.
class BackupRunner {
public:
    virtual ~BackupRunner() = default;

    // Seals a snapshot of database with passphrase into backupsFolder unless
    // today's backup is already there.
    virtual void start(std::filesystem::path backupsFolder, VaultDatabase database, SecureBytes passphrase) = 0;
};

}  // namespace orrindel
