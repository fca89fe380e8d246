#pragma once

#include <app/platform/BackupRunner.hpp>

#include <QThreadPool>

#include <cstdint>

namespace orrindel {

// The daily automatic backup (VaultAutoBackup) on a low-priority thread of
// its own. Destroying the runner waits for a backup that is being written.
class AutoBackupRunner final : public BackupRunner {
public:
    static constexpr std::int64_t defaultMemKiB = 65536;

    // memKiB: the Argon2id memory cost that seals each backup.
    explicit AutoBackupRunner(std::int64_t memKiB = defaultMemKiB);
    ~AutoBackupRunner() override;

    void start(std::filesystem::path backupsFolder, VaultDatabase database, SecureBytes passphrase) override;

private:
    std::int64_t memKiB_;
    QThreadPool pool_;
};

}  // namespace orrindel
