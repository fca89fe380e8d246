#include <app/platform/AutoBackupRunner.hpp>

#include <vault-store/exchange/VaultAutoBackup.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace orrindel {

AutoBackupRunner::AutoBackupRunner(std::int64_t memKiB) : memKiB_(memKiB) {
    pool_.setMaxThreadCount(1);
    pool_.setThreadPriority(QThread::LowPriority);
}

AutoBackupRunner::~AutoBackupRunner() {
    pool_.waitForDone();
}

void AutoBackupRunner::start(std::filesystem::path backupsFolder, VaultDatabase database, SecureBytes passphrase) {
    auto secret = std::make_shared<const SecureBytes>(std::move(passphrase));
    pool_.start([folder = std::move(backupsFolder), database = std::move(database), secret, memKiB = memKiB_] {
        const auto now = std::chrono::system_clock::now();
        asio::io_context io;
        // The result (the file written, or none when today's exists) and any
        // failure are of no interest: the vault stays as it is either way.
        asio::co_spawn(io, VaultAutoBackup::runIfNeeded(database, secret, folder, now, memKiB),
                       [](std::exception_ptr, std::optional<std::filesystem::path>) {});
        io.run();
    });
}

}  // namespace orrindel
