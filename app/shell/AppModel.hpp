#pragma once

#include <app/platform/BackgroundQueue.hpp>
#include <app/platform/BackupRunner.hpp>
#include <app/platform/IdleClock.hpp>
#include <app/platform/Preferences.hpp>
#include <app/platform/ScreenLockMonitor.hpp>

#include <vault-store/VaultAccount.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <VaultCore/BiometricAuthenticator.hpp>
#include <VaultCore/IdleTimeout.hpp>
#include <VaultCore/MasterKeyStore.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace orrindel {

class ActivityEventFilter;

// The application's one model of the vault's life: where the vault lives,
// whether it is yet to be created, locked or open (holding the open
// database), and the transitions between them — creating, unlocking by
// password or fingerprint, fingerprint enrolment, locking (by command, after
// idle time, when the screen locks) and reset. Lives on the GUI thread.
//
// Nothing slow runs on the GUI thread: key derivation, opening the database
// and every master-key store call go to the background queue and come back as
// signals or callbacks. Create and unlock run one at a time (busy() meanwhile;
// a second request is refused). A screen lock while one runs makes it end
// locked: a vault never opens behind a locked screen.
class AppModel final : public QObject {
    Q_OBJECT
public:
    class Phase {
    public:
        enum class Kind { firstRun, locked, unlocked };

        static Phase firstRun() { return Phase(Kind::firstRun, std::nullopt); }
        static Phase locked() { return Phase(Kind::locked, std::nullopt); }
        static Phase unlocked(VaultDatabase database) { return Phase(Kind::unlocked, std::move(database)); }

        Kind kind() const noexcept { return kind_; }
        // The open database; only while unlocked.
        const VaultDatabase* database() const noexcept { return database_ ? &*database_ : nullptr; }

    private:
        Phase(Kind kind, std::optional<VaultDatabase> database) : kind_(kind), database_(std::move(database)) {}

        Kind kind_;
        std::optional<VaultDatabase> database_;
    };

    struct BiometricEnrollResult {
        enum class Kind { enabled, wrongPassword, failed };
        Kind kind;
        QString text;  // failed: what the master-key store reported
    };

    // How a create or unlock request ended. interrupted: the screen locked
    // while it ran, so the vault was left locked.
    enum class OpenOutcome { opened, failed, interrupted };
    Q_ENUM(OpenOutcome)

    struct ResetResult {
        // notReset: the vault files could not be removed (or a create or
        // unlock was running) and nothing changed. storedKeyNotRemoved: the
        // vault was reset, but the master key's second copy is still stored.
        enum class Kind { reset, notReset, storedKeyNotRemoved };
        Kind kind;
        QString text;
    };

    // The Argon2id memory cost of a new vault's keyslot: calibrated on this
    // machine, or a fixed cost (small in tests, so they stay fast).
    struct NewVaultCost {
        std::int64_t memKiB = 0;
        bool calibrate = true;
    };

    // The platform layers the model works through; none may be null.
    struct Services {
        std::shared_ptr<MasterKeyStore> keychain;
        std::shared_ptr<BiometricAuthenticator> biometrics;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<IdleClock> clock;
        std::shared_ptr<ScreenLockMonitor> screenLock;
        std::shared_ptr<BackupRunner> backup;
        std::shared_ptr<BackgroundQueue> background;
        NewVaultCost newVaultCost;
        // How the vault account reaches the files; null: the real files.
        // Tests make a keyslot write fail through it.
        std::shared_ptr<const VaultAccount::detail::Environment> accountEnvironment = nullptr;
    };

    // How a master-password change ended. incorrectPassword also stands for a
    // keyslot that cannot be read or decoded; notWritten: the new keyslot could
    // not be written and the old one is still in place.
    enum class PasswordChangeResult { changed, incorrectPassword, notWritten };

    static constexpr double defaultIdleIntervalSeconds = 900.0;
    static constexpr const char* fingerprintReason = "Unlock your Orrindel vault";

    // Looks only for "keyslot.json" in supportDirectory; opens nothing. Needs
    // the application object: it watches the application's input for activity.
    AppModel(std::filesystem::path supportDirectory, Services services, QObject* parent = nullptr);
    ~AppModel() override;

    const Phase& phase() const noexcept { return phase_; }
    bool unlockFailed() const noexcept { return unlockFailed_; }
    bool busy() const noexcept { return busy_; }
    int exportRequest() const noexcept { return exportRequest_; }
    std::optional<int> secondsUntilAutoLock() const noexcept { return secondsUntilAutoLock_; }
    const std::filesystem::path& supportDirectory() const noexcept { return supportDirectory_; }
    std::filesystem::path backupsDirectory() const { return supportDirectory_ / "backups"; }
    const IdleTimeout& idle() const noexcept { return idle_; }
    BiometricAuthenticator& biometrics() const noexcept { return *services_.biometrics; }
    Preferences& preferences() const noexcept { return *services_.preferences; }
    const std::shared_ptr<Preferences>& sharedPreferences() const noexcept { return services_.preferences; }

    // Asks the main window for its export sheet.
    void requestExport();

    // A new idle interval (absent: never lock on idle), counted from now;
    // the next tick applies it.
    void setIdleInterval(std::optional<IdleTimeout::Seconds> interval);

    // Creates the vault; false (and nothing started) while busy. Ends with
    // vaultCreationFinished. On success: unlocked, the idle timer running, an
    // enrolment when enableFingerprint, and the daily backup.
    bool createVault(const QString& password, bool enableFingerprint);

    // Opens the vault with the master password; false (and nothing started)
    // while busy. Ends with unlockFinished; a wrong password or a store that
    // does not open sets unlockFailed.
    bool unlock(const QString& password);

    // Asks for a fingerprint, then opens the vault with the stored master
    // key. Every failure is silent: only a phase change shows success.
    void unlockWithBiometrics();

    // Stores the master key's second copy for fingerprint unlock. done runs on
    // the GUI thread, unless context (when given) is gone by then.
    void enrollBiometrics(const QString& password, QObject* context = nullptr,
                          std::function<void(BiometricEnrollResult)> done = {});

    // Removes the stored master key and clears the fingerprint flag. done gets
    // the store's failure, if any, unless context (when given) is gone.
    // The flag is cleared once the key is gone (or was never stored); on any
    // other failure it stays set, since the key may still be there.
    void removeBiometrics(QObject* context = nullptr, std::function<void(std::optional<QString>)> done = {});

    // Seals the master key under newPassword, keeping the keyslot's own cost.
    // Both key derivations run on the background queue; done runs on the GUI
    // thread, unless context (when given) is gone by then.
    void changePassword(const QString& oldPassword, const QString& newPassword, QObject* context,
                        std::function<void(PasswordChangeResult)> done);

    void lock();

    // Removes "keyslot.json" and "vault.db" (backups stay), the stored master
    // key and the fingerprint flag, and returns to first run. done always runs
    // later on the GUI thread, unless context (when given) is gone.
    void resetVault(QObject* context = nullptr, std::function<void(ResetResult)> done = {});

    // Starts the daily backup sealed with password, when enabled.
    void autoBackupIfEnabled(const VaultDatabase& database, const SecureBytes& password);
    bool autoBackupEnabled() const;

    // One step of the auto-lock: locks once the idle time has reached the
    // interval, else refreshes the countdown. The 1-second timer calls it.
    void tick();

signals:
    void phaseChanged();
    void unlockFailedChanged();
    void busyChanged();
    void exportRequestChanged();
    void secondsUntilAutoLockChanged();
    // The fingerprint flag in the preferences was written.
    void biometricUnlockEnabledChanged();
    void vaultCreationFinished(orrindel::AppModel::OpenOutcome outcome);
    void unlockFinished(orrindel::AppModel::OpenOutcome outcome);
    // The vault was reset: whoever holds the database (the forwarding
    // service) stops its work on it and lets it go.
    void vaultReset();

private:
    using Secret = std::shared_ptr<const SecureBytes>;

    void finishCreate(std::optional<VaultDatabase> database, const Secret& password, bool enableFingerprint);
    void finishUnlock(std::optional<VaultDatabase> database, const Secret& password);
    void openWithStoredKey(BiometricToken passedCheck);
    void enroll(Secret password, QObject* context, std::function<void(BiometricEnrollResult)> done);
    void removeStoredKey(std::function<void(std::optional<QString>)> done);

    bool beginVaultWork();
    // Whether the screen locked while the work ran.
    bool endVaultWork();

    void startIdleTimer();
    void stopIdleTimer();
    void updateCountdown(BootClock::time_point now);
    void noteActivity();
    void handleScreenLock();

    void setPhase(Phase phase);
    void setUnlockFailed(bool failed);
    void setBusy(bool busy);
    void setSecondsUntilAutoLock(std::optional<int> seconds);
    void setBiometricUnlockEnabled(bool enabled);

    Services services_;
    std::filesystem::path supportDirectory_;
    Phase phase_;
    bool unlockFailed_ = false;
    bool busy_ = false;
    bool screenLockedDuringWork_ = false;
    int exportRequest_ = 0;
    std::optional<int> secondsUntilAutoLock_;
    IdleTimeout idle_;
    QTimer tickTimer_;
    ActivityEventFilter* activityFilter_ = nullptr;
    // Bumped whenever the stored key is removed, so an enrolment that was
    // already running does not set the fingerprint flag again afterwards.
    std::uint64_t keyGeneration_ = 0;
};

}  // namespace orrindel
