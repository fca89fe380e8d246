/*
 * Takes the vault through its phases: first run, locked, unlocked and back. Slow password and key
 * work is handed to a background queue as two functions, one that works on captured values and one
 * that then updates the model. Creating, unlocking by password and unlocking by stored key share
 * one busy flag, so beginVaultWork and endVaultWork must come in pairs; the second also tells
 * whether the screen locked in between. While the vault is open, a one-second timer compares the
 * recorded activity with the idle interval and locks on expiry.
 */
#include <app/shell/AppModel.hpp>

#include <app/platform/ActivityEventFilter.hpp>
#include <app/shell/AutoLockCountdown.hpp>
#include <app/ui/PasswordBytes.hpp>

#include <vault-store/VaultAccount.hpp>

#include <QCoreApplication>
#include <QPointer>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

namespace orrindel {

namespace {

// Also the precision of the auto-lock: expiry is noticed at the next tick, so the lock can come
// about a second late.
constexpr std::chrono::milliseconds tickInterval{1000};

// Makes a forgotten service fail at construction, by name, and not at its first use.
void requireService(const void* service, const char* name) {
    if (service == nullptr) throw std::invalid_argument(std::string("AppModel needs a ") + name);
}

// Calls done on the GUI thread unless its context was given and is gone.
template <class Result>
std::function<void(Result)> guardedByContext(QObject* context, std::function<void(Result)> done) {
    // An empty callback becomes one that does nothing, so callers can answer without testing it.
    // Below, hasContext is kept separately because a null guard alone cannot tell "no context
    // given" from "context destroyed".
    if (!done) return [](Result) {};
    return [guard = QPointer<QObject>(context), hasContext = context != nullptr, done = std::move(done)](Result result) {
        if (!hasContext || guard) done(std::move(result));
    };
}

// "No item" and "no secret store on this session" both mean nothing is
// stored, which is what the removal is for.
std::optional<QString> removeKey(MasterKeyStore& store) {
    // No value means success; otherwise the result is the error text for the caller to show.
    try {
        store.remove();
        return std::nullopt;
    } catch (const KeychainError& error) {
        if (error.status() == KeychainStatus::itemNotFound || error.status() == KeychainStatus::notAvailable) {
            return std::nullopt;
        }
        return QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

AppModel::BiometricEnrollResult storeMasterKey(MasterKeyStore& store, std::string_view password,
                                               const std::filesystem::path& directory) {
    using Kind = AppModel::BiometricEnrollResult::Kind;
    std::optional<SecureBytes> key;
    try {
        key = VaultAccount::unwrapMasterKey(password, directory);
    } catch (...) {
        // An unreadable keyslot cannot confirm the password either.
        return {Kind::wrongPassword, {}};
    }
    // Unwrapping the key is itself the password check: no key means the password did not fit, and
    // the store is left untouched.
    if (!key) return {Kind::wrongPassword, {}};
    try {
        store.store(*key);
    } catch (const std::exception& error) {
        return {Kind::failed, QString::fromUtf8(error.what())};
    }
    return {Kind::enabled, {}};
}

}  // namespace

AppModel::AppModel(std::filesystem::path supportDirectory, Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      supportDirectory_(std::move(supportDirectory)),
      phase_(Phase::firstRun()) {
    // The checks come before anything below uses a service.
    requireService(services_.keychain.get(), "master-key store");
    requireService(services_.biometrics.get(), "biometric authenticator");
    requireService(services_.preferences.get(), "preferences store");
    requireService(services_.clock.get(), "idle clock");
    requireService(services_.screenLock.get(), "screen-lock monitor");
    requireService(services_.backup.get(), "backup runner");
    requireService(services_.background.get(), "background queue");
    if (QCoreApplication::instance() == nullptr) throw std::logic_error("AppModel needs the application object");

    idle_.interval = IdleTimeout::Seconds(defaultIdleIntervalSeconds);
    idle_.lastActivity = services_.clock->now();
    // Assigned directly, without a signal, because nothing can be connected to the model yet.
    if (VaultAccount::exists(supportDirectory_)) phase_ = Phase::locked();

    tickTimer_.setInterval(tickInterval);
    connect(&tickTimer_, &QTimer::timeout, this, &AppModel::tick);

    activityFilter_ = new ActivityEventFilter([this] { noteActivity(); }, this);
    QCoreApplication::instance()->installEventFilter(activityFilter_);
    connect(services_.screenLock.get(), &ScreenLockMonitor::screenLocked, this, &AppModel::handleScreenLock);
}

AppModel::~AppModel() {
    // The filter's callback uses this model, so it is taken off before the members go. The
    // application object may already be gone at shutdown, in which case there is nothing to remove
    // it from.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(activityFilter_);
}

void AppModel::requestExport() {
    // A counter, not a flag, so a second request is a change even if nobody reset anything after
    // the first.
    ++exportRequest_;
    emit exportRequestChanged();
}

void AppModel::setIdleInterval(std::optional<IdleTimeout::Seconds> interval) {
    idle_.interval = interval;
    // A new interval starts counting from now, so choosing a shorter one does not lock at once for
    // idle time already passed.
    idle_.recordActivity(services_.clock->now());
}

// ---- create and unlock ----

bool AppModel::createVault(const QString& password, bool enableFingerprint) {
    if (!beginVaultWork()) return false;
    // Shared by the background function and the finishing one, so both use a single buffer instead
    // of each holding a copy of the password.
    Secret secret = std::make_shared<const SecureBytes>(passwordBytes(password));
    runInBackground(
        *services_.background, this,
        [secret, directory = supportDirectory_, cost = services_.newVaultCost]() -> std::optional<VaultDatabase> {
            try {
                return VaultAccount::create(passwordText(*secret), directory, cost.memKiB, cost.calibrate);
            } catch (...) {
                // Whatever went wrong becomes an empty result, which finishCreate reports as
                // failed.
                return std::nullopt;
            }
        },
        [this, secret, enableFingerprint](std::optional<VaultDatabase> database) {
            finishCreate(std::move(database), secret, enableFingerprint);
        });
    return true;
}

void AppModel::finishCreate(std::optional<VaultDatabase> database, const Secret& password, bool enableFingerprint) {
    // Called first on every path, so a failed creation also gives the busy flag back.
    const bool interrupted = endVaultWork();
    if (!database) {
        emit vaultCreationFinished(OpenOutcome::failed);
        return;
    }
    // The screen locked while the vault was being made. The files exist, so the handle is dropped
    // and the model goes to locked instead of showing an open vault behind the lock screen.
    if (interrupted) {
        database.reset();
        setPhase(Phase::locked());
    } else {
        setPhase(Phase::unlocked(*database));
        startIdleTimer();
    }
    // The enrolment needs only the password and the keyslot, not the open
    // vault: it goes ahead even when the screen locked meanwhile.
    if (enableFingerprint) enroll(password, nullptr, {});
    // The database was emptied above when interrupted, so dereferencing it has to stay behind this
    // test.
    if (!interrupted) autoBackupIfEnabled(*database, *password);
    emit vaultCreationFinished(interrupted ? OpenOutcome::interrupted : OpenOutcome::opened);
}

bool AppModel::unlock(const QString& password) {
    if (!beginVaultWork()) return false;
    Secret secret = std::make_shared<const SecureBytes>(passwordBytes(password));
    runInBackground(
        *services_.background, this,
        [secret, directory = supportDirectory_]() -> std::optional<VaultDatabase> {
            try {
                return VaultAccount::unlock(passwordText(*secret), directory);
            } catch (...) {
                // An unreadable keyslot or a store that does not open reads
                // to the user like a wrong password.
                return std::nullopt;
            }
        },
        [this, secret](std::optional<VaultDatabase> database) { finishUnlock(std::move(database), secret); });
    return true;
}

void AppModel::finishUnlock(std::optional<VaultDatabase> database, const Secret& password) {
    const bool interrupted = endVaultWork();
    // Tested before the interruption, so a wrong password is reported as such even if the screen
    // locked meanwhile.
    if (!database) {
        setUnlockFailed(true);
        emit unlockFinished(OpenOutcome::failed);
        return;
    }
    // The freshly opened database is dropped on return and the phase stays locked. The password
    // was accepted, yet an earlier failure mark is left as it was.
    if (interrupted) {
        emit unlockFinished(OpenOutcome::interrupted);
        return;
    }
    setUnlockFailed(false);
    setPhase(Phase::unlocked(*database));
    startIdleTimer();
    autoBackupIfEnabled(*database, *password);
    emit unlockFinished(OpenOutcome::opened);
}

// ---- fingerprint ----

void AppModel::unlockWithBiometrics() {
    services_.biometrics->evaluate(fingerprintReason, [guard = QPointer<AppModel>(this)](
                                                          std::optional<BiometricToken> passedCheck) {
        // The backend answers on a thread of its choosing.
        auto token = std::make_shared<std::optional<BiometricToken>>(std::move(passedCheck));
        // The model's guard is tested on the GUI thread, where the model lives; testing it on the
        // backend's thread could race with its destruction. The token sits behind a shared pointer
        // so that it can be moved out of a lambda whose own captures are constant. An empty token
        // ends the attempt quietly.
        postToGuiThread([guard, token] {
            if (guard && *token) guard->openWithStoredKey(std::move(**token));
        });
    });
}

// Opens the vault with the key released by the passed check. When no key can be loaded the vault
// just stays locked, without the mark for a wrong password, since none was typed. For the same
// reason no automatic backup starts: it needs the password.
void AppModel::openWithStoredKey(BiometricToken passedCheck) {
    // A password unlock may have opened the vault, or be opening it, while
    // the finger was on the sensor.
    if (phase_.kind() != Phase::Kind::locked || !beginVaultWork()) return;
    auto token = std::make_shared<BiometricToken>(std::move(passedCheck));
    runInBackground(
        *services_.background, this,
        [store = services_.keychain, token, directory = supportDirectory_]() -> std::optional<VaultDatabase> {
            std::optional<SecureBytes> key;
            try {
                key = store->load(*token);
            } catch (...) {
                return std::nullopt;
            }
            if (!key) return std::nullopt;
            return VaultAccount::open(*key, directory);
        },
        [this](std::optional<VaultDatabase> database) {
            const bool interrupted = endVaultWork();
            if (!database || interrupted) return;
            setUnlockFailed(false);
            setPhase(Phase::unlocked(std::move(*database)));
            startIdleTimer();
        });
}

void AppModel::enrollBiometrics(const QString& password, QObject* context,
                                std::function<void(BiometricEnrollResult)> done) {
    enroll(std::make_shared<const SecureBytes>(passwordBytes(password)), context, std::move(done));
}

// The key generation is captured when the enrolment is queued. If it is 3 then and a removal
// raises it to 4 before the answer arrives, the numbers differ and the preference is not switched
// on.
void AppModel::enroll(Secret password, QObject* context, std::function<void(BiometricEnrollResult)> done) {
    auto answer = guardedByContext(context, std::move(done));
    runInBackground(
        *services_.background, this,
        [store = services_.keychain, password, directory = supportDirectory_] {
            return storeMasterKey(*store, passwordText(*password), directory);
        },
        [this, generation = keyGeneration_, answer](BiometricEnrollResult result) {
            // A removal queued after this enrolment has taken the key away again.
            if (result.kind == BiometricEnrollResult::Kind::enabled && generation == keyGeneration_) {
                setBiometricUnlockEnabled(true);
            }
            answer(std::move(result));
        });
}

void AppModel::removeBiometrics(QObject* context, std::function<void(std::optional<QString>)> done) {
    // Raised at once, not when the removal is done, so an enrolment still under way already counts
    // as outdated.
    ++keyGeneration_;
    auto answer = guardedByContext(context, std::move(done));
    removeStoredKey([this, answer](std::optional<QString> failure) {
        // The preference goes off only once the key is gone; on failure it stays on and the caller
        // gets the reason.
        if (!failure) setBiometricUnlockEnabled(false);
        answer(std::move(failure));
    });
}

// Touches neither the generation nor the preference: its two callers handle those, each in its own
// order.
void AppModel::removeStoredKey(std::function<void(std::optional<QString>)> done) {
    runInBackground(
        *services_.background, this, [store = services_.keychain] { return removeKey(*store); }, std::move(done));
}

// ---- master password ----

void AppModel::changePassword(const QString& oldPassword, const QString& newPassword, QObject* context,
                              std::function<void(PasswordChangeResult)> done) {
    Secret current = std::make_shared<const SecureBytes>(passwordBytes(oldPassword));
    Secret replacement = std::make_shared<const SecureBytes>(passwordBytes(newPassword));
    // A given environment takes precedence; otherwise a default one is made. It is shared so that
    // it lives as long as the background work.
    auto environment = services_.accountEnvironment ? services_.accountEnvironment
                                                    : std::make_shared<const VaultAccount::detail::Environment>();
    runInBackground(
        *services_.background, this,
        [current, replacement, environment, directory = supportDirectory_] {
            try {
                return VaultAccount::detail::changePasswordWith(*environment, passwordText(*current),
                                                                passwordText(*replacement), directory, 0, true)
                           ? PasswordChangeResult::changed
                           : PasswordChangeResult::incorrectPassword;
            } catch (const KeyslotWriteError&) {
                // Caught ahead of the catch-all, which would otherwise report a failed write as a
                // wrong password.
                return PasswordChangeResult::notWritten;
            } catch (...) {
                // A missing or undecodable keyslot cannot confirm the password.
                return PasswordChangeResult::incorrectPassword;
            }
        },
        guardedByContext(context, std::move(done)));
}

// ---- lock and reset ----

void AppModel::lock() {
    // Open terminals and forwards keep the connection for their host-key
    // lookups; the rows it has decrypted go now.
    if (const VaultDatabase* database = phase_.database()) database->dbQueue()->releaseCachedPages();
    // The old phase is not looked at here; tick and handleScreenLock both make sure first that the
    // vault is unlocked.
    setPhase(Phase::locked());
    stopIdleTimer();
    setSecondsUntilAutoLock(std::nullopt);
}

void AppModel::resetVault(QObject* context, std::function<void(ResetResult)> done) {
    auto answer = guardedByContext(context, std::move(done));
    // The early refusals are posted, not called directly, so the caller never gets its answer
    // before resetVault has returned.
    auto answerLater = [answer](ResetResult result) { postToGuiThread([answer, result] { answer(result); }); };
    if (busy_) {
        // The running create or unlock would write the files back.
        answerLater({ResetResult::Kind::notReset, QStringLiteral("The vault is being opened.")});
        return;
    }
    try {
        // The files go first. If that throws, the phase, the preference and the stored key are all
        // still as they were.
        VaultAccount::reset(supportDirectory_);
    } catch (const std::exception& error) {
        answerLater({ResetResult::Kind::notReset, QString::fromUtf8(error.what())});
        return;
    }
    // Keeps an enrolment begun for the old vault from switching the preference on again after the
    // reset.
    ++keyGeneration_;
    removeStoredKey([answer](std::optional<QString> failure) {
        // By now the vault itself is gone, so a key that could not be removed is a result of its
        // own and not a failed reset.
        answer(failure ? ResetResult{ResetResult::Kind::storedKeyNotRemoved, *failure}
                       : ResetResult{ResetResult::Kind::reset, {}});
    });
    // Unlike in removeBiometrics, this does not wait for the removal to succeed: a leftover key
    // belongs to a vault that no longer exists.
    setBiometricUnlockEnabled(false);
    stopIdleTimer();
    setSecondsUntilAutoLock(std::nullopt);
    setPhase(Phase::firstRun());
    emit vaultReset();
}

// ---- backup ----

void AppModel::autoBackupIfEnabled(const VaultDatabase& database, const SecureBytes& password) {
    if (!autoBackupEnabled()) return;
    // The backup gets its own copy of the password, so it does not depend on how long the caller's
    // buffer lives.
    services_.backup->start(backupsDirectory(), database, SecureBytes(ByteView(password.ptr(), password.count())));
}

bool AppModel::autoBackupEnabled() const {
    return services_.preferences->autoBackupEnabled();
}

// ---- auto-lock ----

void AppModel::tick() {
    if (phase_.kind() != Phase::Kind::unlocked) return;
    // Read once, so the expiry test and the countdown judge the same moment.
    const BootClock::time_point now = services_.clock->now();
    if (idle_.isExpired(now)) {
        lock();
        return;
    }
    updateCountdown(now);
}

void AppModel::startIdleTimer() {
    const BootClock::time_point now = services_.clock->now();
    // Opening the vault counts as activity; otherwise the time spent on the lock screen would
    // count as idle. The countdown is then set at once instead of at the first tick.
    idle_.recordActivity(now);
    tickTimer_.start();
    updateCountdown(now);
}

void AppModel::stopIdleTimer() {
    tickTimer_.stop();
}

void AppModel::updateCountdown(BootClock::time_point now) {
    const std::optional<int> next = AutoLockCountdown::wholeSeconds(idle_.remaining(now));
    // shouldPublish decides which values are worth a signal. Clearing the countdown bypasses it:
    // lock and resetVault set the empty value directly.
    if (AutoLockCountdown::shouldPublish(secondsUntilAutoLock_, next)) setSecondsUntilAutoLock(next);
}

void AppModel::noteActivity() {
    // Only the time is recorded, which keeps this cheap for a call made on user input; the
    // countdown catches up at the next tick.
    if (phase_.kind() == Phase::Kind::unlocked) idle_.recordActivity(services_.clock->now());
}

void AppModel::handleScreenLock() {
    // While a vault is being opened there may be no unlocked phase to lock yet, so the event is
    // remembered for endVaultWork. Without it the vault would open behind the locked screen.
    if (busy_) screenLockedDuringWork_ = true;
    if (phase_.kind() == Phase::Kind::unlocked) lock();
}

// ---- state ----

bool AppModel::beginVaultWork() {
    if (busy_) return false;
    // A mark left from earlier must not make this new piece of work look interrupted.
    screenLockedDuringWork_ = false;
    setBusy(true);
    return true;
}

bool AppModel::endVaultWork() {
    setBusy(false);
    // Reads the mark and clears it in one step. busyChanged has already gone out by now, before
    // the caller sets the new phase.
    return std::exchange(screenLockedDuringWork_, false);
}

void AppModel::setPhase(Phase phase) {
    // Going to unlocked always counts as a change, because the new phase may carry another
    // database although the kind is the same. Locked to locked stays silent.
    const bool changed = phase.kind() != phase_.kind() || phase.kind() == Phase::Kind::unlocked;
    // Stored before the signal, so listeners that ask for the phase get the new one.
    phase_ = std::move(phase);
    if (changed) emit phaseChanged();
}

void AppModel::setUnlockFailed(bool failed) {
    if (failed == unlockFailed_) return;
    unlockFailed_ = failed;
    emit unlockFailedChanged();
}

void AppModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

void AppModel::setSecondsUntilAutoLock(std::optional<int> seconds) {
    if (seconds == secondsUntilAutoLock_) return;
    secondsUntilAutoLock_ = seconds;
    emit secondsUntilAutoLockChanged();
}

void AppModel::setBiometricUnlockEnabled(bool enabled) {
    // Written and announced without comparing with the old value, unlike the setters above.
    services_.preferences->setBiometricUnlockEnabled(enabled);
    emit biometricUnlockEnabledChanged();
}

}  // namespace orrindel
