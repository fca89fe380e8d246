/*
 * Drives an AppModel through its phases (first run, locked, unlocked) and checks what each step
 * leaves in the phase, the signals, the files, the stored key and the preferences. The fixture
 * hands the model fakes that the test also holds, so it can move the clock, lock the screen or
 * answer a fingerprint check by hand. Calls such as createVault() and unlock() only post work; it
 * runs when the test calls queue->runAll(), which leaves a gap where the state in flight can be
 * checked. The fixture's helpers build on one another to reach a created or a locked vault. The
 * last test swaps in a real worker thread and a real backup writer and waits on signals instead.
 */
#include "AppTestSupport.hpp"

#include <app/platform/AutoBackupRunner.hpp>
#include <app/shell/AppModel.hpp>

#include <tests/VaultCore/FakeBiometricAuthenticator.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <vault-store/VaultAccount.hpp>

#include <VaultCore/InMemoryMasterKeyStore.hpp>

#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace orrindel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = AppModel::Phase::Kind;
using Outcome = AppModel::OpenOutcome;
using EnrollKind = AppModel::BiometricEnrollResult::Kind;
using ResetKind = AppModel::ResetResult::Kind;

// The smallest memory cost a keyslot may carry: derivations take microseconds.
constexpr std::int64_t smallMemKiB = 8;

// A spy keeps one argument list per emission, and the outcome is the first argument. The index
// must exist, so callers check count() or wait for the signal first.
Outcome outcomeAt(const QSignalSpy& spy, qsizetype index) {
    return spy.at(index).at(0).value<Outcome>();
}

// Receives events and remembers them, to show they arrive unchanged.
class EventTarget final : public QObject {
public:
    // Addresses kept for comparing identity; they are not dereferenced here, so an entry may
    // outlive its event.
    std::vector<const QEvent*> received;
    bool event(QEvent* event) override {
        received.push_back(event);
        return QObject::event(event);
    }
};

// GoogleTest builds a new fixture for each test, so the temporary folder, the key store and the
// other fakes start fresh every time.
class AppModelTest : public ::testing::Test {
protected:
    // Hands out shared pointers to the fixture's own fakes, so what the test does to a fake
    // reaches the model. Models made in the same test share them too, which lets a second model
    // stand for a restart on the same folder and key store.
    AppModel::Services services() {
        return AppModel::Services{keyStore, fingerprint, preferences, clock, screen, backups, queue, {smallMemKiB, false}};
    }

    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(support, services()); }

    // A model whose vault was just created with password: open, no enrolment.
    std::unique_ptr<AppModel> createdModel(const QString& password = QStringLiteral("right")) {
        auto model = makeModel();
        // These checks are EXPECT, not ASSERT, because a fatal assertion returns without a value
        // and so compiles only in void functions.
        EXPECT_TRUE(model->createVault(password, false));
        queue->runAll();
        EXPECT_EQ(model->phase().kind(), Kind::unlocked);
        return model;
    }

    // Creating a vault already asks for a backup, so the requests are cleared here; whatever a
    // test finds later comes from its own unlocks.
    std::unique_ptr<AppModel> lockedModel() {
        auto model = createdModel();
        model->lock();
        backups->requests.clear();
        return model;
    }

    // Runs the enrolment to its end. The callback writes to a local by reference, which works
    // because runAll() delivers the answer before this returns. If no answer comes, a failed
    // result is returned so that the caller's own checks still report something.
    AppModel::BiometricEnrollResult enroll(AppModel& model, const QString& password) {
        std::optional<AppModel::BiometricEnrollResult> answer;
        model.enrollBiometrics(password, nullptr, [&](AppModel::BiometricEnrollResult result) { answer = result; });
        queue->runAll();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(AppModel::BiometricEnrollResult{EnrollKind::failed, QStringLiteral("no answer")});
    }

    // Reads the store directly, past the model, with the fake's token. Tests that arm a failure
    // with failWith() clear it before calling this.
    std::optional<SecureBytes> storedKey() {
        return keyStore->load(test::FakeBiometricAuthenticator::token());
    }

    // Unwraps the key from the files on disk, independently of the model. It works only for a
    // vault created with the password "right"; otherwise value() throws and the test fails.
    SecureBytes masterKey() { return VaultAccount::unwrapMasterKey("right", support).value(); }

    // Must stay the first member: support and preferences are initialised from it, and being
    // destroyed last it outlives them.
    fixtures::TempDir temp{"orrindel-app-"};
    // Only a path. Nothing creates the folder here, so a test can start without it or put a plain
    // file in its place.
    fs::path support = temp / "Orrindel";
    std::shared_ptr<InMemoryMasterKeyStore> keyStore = std::make_shared<InMemoryMasterKeyStore>();
    std::shared_ptr<test::FakeBiometricAuthenticator> fingerprint = std::make_shared<test::FakeBiometricAuthenticator>();
    // The settings file lies beside the support folder, not in it.
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(QString::fromStdString((temp / "settings.ini").string()));
    std::shared_ptr<test::ManualIdleClock> clock = std::make_shared<test::ManualIdleClock>();
    std::shared_ptr<test::FakeScreenLockMonitor> screen = std::make_shared<test::FakeScreenLockMonitor>();
    std::shared_ptr<test::RecordingBackupRunner> backups = std::make_shared<test::RecordingBackupRunner>();
    std::shared_ptr<test::ManualBackgroundQueue> queue = std::make_shared<test::ManualBackgroundQueue>();
};

// The presence of the keyslot file alone decides the first phase: absent gives first run, present
// gives locked.
TEST_F(AppModelTest, StartsByLookingForTheKeyslotFileOnly) {
    EXPECT_EQ(makeModel()->phase().kind(), Kind::firstRun);

    fs::create_directories(support);
    // The text is no valid keyslot, yet the model starts locked all the same.
    std::ofstream(support / "keyslot.json") << "never read at start";
    const auto model = makeModel();
    EXPECT_EQ(model->phase().kind(), Kind::locked);
    EXPECT_EQ(model->phase().database(), nullptr);
    // Starting posts no job and asks for no fingerprint, so nothing happens until the user acts.
    EXPECT_EQ(queue->pending(), 0u);
    EXPECT_TRUE(fingerprint->reasons.empty());
    EXPECT_FALSE(model->secondsUntilAutoLock().has_value());
    // With an untouched settings file the interval is 900 seconds, which is 15 minutes.
    EXPECT_EQ(model->idle().interval, IdleTimeout::Seconds(900.0));
}

// The umlauts in the password show which encoding reaches the backup runner.
TEST_F(AppModelTest, CreatingOffTheGuiThreadOpensTheVaultAndBacksItUpWithTheTypedPassword) {
    auto model = makeModel();
    QSignalSpy finished(model.get(), &AppModel::vaultCreationFinished);
    ASSERT_TRUE(model->createVault(QStringLiteral("pässwörd"), false));

    // Nothing derived yet: the work waits on the background queue.
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->phase().kind(), Kind::firstRun);
    // While one job is in flight both calls are refused by returning false. They post nothing, so
    // one job stays pending.
    EXPECT_FALSE(model->createVault(QStringLiteral("again"), false));
    EXPECT_FALSE(model->unlock(QStringLiteral("again")));
    EXPECT_EQ(queue->pending(), 1u);

    queue->runAll();
    EXPECT_FALSE(model->busy());
    ASSERT_EQ(model->phase().kind(), Kind::unlocked);
    EXPECT_NE(model->phase().database(), nullptr);
    EXPECT_TRUE(fs::exists(support / "keyslot.json"));
    EXPECT_EQ(model->secondsUntilAutoLock(), 900);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(outcomeAt(finished, 0), Outcome::opened);
    ASSERT_EQ(backups->requests.size(), 1u);
    EXPECT_EQ(backups->requests[0].folder, support / "backups");
    // The password arrives as UTF-8: ä becomes C3 A4 and ö becomes C3 B6, so 8 characters give 10
    // bytes.
    EXPECT_EQ(backups->requests[0].passphrase, "p\xC3\xA4ssw\xC3\xB6rd");
    // Creation was asked for without fingerprint, so no key may reach the store.
    EXPECT_FALSE(keyStore->exists());
}

TEST_F(AppModelTest, CreatingWithFingerprintEnrols) {
    auto model = makeModel();
    ASSERT_TRUE(model->createVault(QStringLiteral("right"), true));
    queue->runAll();
    EXPECT_EQ(model->phase().kind(), Kind::unlocked);
    ASSERT_TRUE(storedKey().has_value());
    // What is stored is the vault's master key itself, the same bytes that the password unwraps
    // from the keyslot.
    EXPECT_TRUE(*storedKey() == masterKey());
    EXPECT_TRUE(preferences->biometricUnlockEnabled());
}

TEST_F(AppModelTest, AFailedCreationStaysInFirstRun) {
    // A plain file at this path keeps the keyslot from being written below it.
    std::ofstream(support) << "a file where the support folder belongs";
    auto model = makeModel();
    QSignalSpy finished(model.get(), &AppModel::vaultCreationFinished);
    // Fingerprint is asked for on purpose, to show that a failed creation stores no key either.
    ASSERT_TRUE(model->createVault(QStringLiteral("right"), true));
    queue->runAll();
    EXPECT_EQ(model->phase().kind(), Kind::firstRun);
    EXPECT_FALSE(model->busy());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(outcomeAt(finished, 0), Outcome::failed);
    EXPECT_TRUE(backups->requests.empty());
    EXPECT_FALSE(keyStore->exists());
}

// A true return from unlock() means the attempt was accepted, not that the password was right. The
// verdict comes after the queue has run, through the phase, unlockFailed() and the signal.
TEST_F(AppModelTest, AWrongPasswordFailsAndTheRightOneOpens) {
    auto model = lockedModel();
    QSignalSpy finished(model.get(), &AppModel::unlockFinished);

    ASSERT_TRUE(model->unlock(QStringLiteral("wrong")));
    queue->runAll();
    EXPECT_EQ(model->phase().kind(), Kind::locked);
    EXPECT_TRUE(model->unlockFailed());
    EXPECT_TRUE(backups->requests.empty());

    ASSERT_TRUE(model->unlock(QStringLiteral("right")));
    queue->runAll();
    EXPECT_EQ(model->phase().kind(), Kind::unlocked);
    // A successful unlock clears the mark left by the wrong password.
    EXPECT_FALSE(model->unlockFailed());
    EXPECT_EQ(model->secondsUntilAutoLock(), 900);
    ASSERT_EQ(backups->requests.size(), 1u);
    EXPECT_EQ(backups->requests[0].passphrase, "right");

    // One signal per attempt, in the order they were made.
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(outcomeAt(finished, 0), Outcome::failed);
    EXPECT_EQ(outcomeAt(finished, 1), Outcome::opened);
}

// The file goes missing after the model has locked. The attempt is still accepted, and the model
// stays locked rather than going back to first run.
TEST_F(AppModelTest, AVanishedKeyslotFailsLikeAWrongPassword) {
    auto model = lockedModel();
    fs::remove(support / "keyslot.json");
    ASSERT_TRUE(model->unlock(QStringLiteral("right")));
    queue->runAll();
    EXPECT_EQ(model->phase().kind(), Kind::locked);
    EXPECT_TRUE(model->unlockFailed());
}

TEST_F(AppModelTest, NoBackupWhenAutomaticBackupsAreOff) {
    // Switched off before the vault exists, so the empty list at the end covers both the creation
    // and the unlock; createdModel() does not clear the requests.
    preferences->setAutoBackupEnabled(false);
    auto model = createdModel();
    model->lock();
    ASSERT_TRUE(model->unlock(QStringLiteral("right")));
    queue->runAll();
    EXPECT_EQ(model->phase().kind(), Kind::unlocked);
    EXPECT_TRUE(backups->requests.empty());
}

TEST_F(AppModelTest, AScreenLockWhileTheKeyIsDerivedLeavesTheVaultLocked) {
    auto model = lockedModel();
    QSignalSpy finished(model.get(), &AppModel::unlockFinished);
    ASSERT_TRUE(model->unlock(QStringLiteral("right")));
    // Arrives after the job is posted and before it runs, so the right password is derived for a
    // vault that must no longer open.
    screen->lockScreen();
    queue->runAll();

    EXPECT_EQ(model->phase().kind(), Kind::locked);
    EXPECT_FALSE(model->busy());
    // An interruption is not a wrong password: the outcome is reported as interrupted and the
    // failure mark stays off.
    EXPECT_FALSE(model->unlockFailed());
    EXPECT_FALSE(model->secondsUntilAutoLock().has_value());
    EXPECT_TRUE(backups->requests.empty());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(outcomeAt(finished, 0), Outcome::interrupted);

    // Only the attempt in flight was affected.
    ASSERT_TRUE(model->unlock(QStringLiteral("right")));
    queue->runAll();
    EXPECT_EQ(model->phase().kind(), Kind::unlocked);
}

// The creation itself is completed, so the keyslot is on disk and the phase becomes locked. First
// run would be wrong here, because a vault now exists.
TEST_F(AppModelTest, AScreenLockWhileCreatingLeavesTheNewVaultLocked) {
    auto model = makeModel();
    QSignalSpy finished(model.get(), &AppModel::vaultCreationFinished);
    ASSERT_TRUE(model->createVault(QStringLiteral("right"), false));
    screen->lockScreen();
    queue->runAll();

    EXPECT_EQ(model->phase().kind(), Kind::locked);
    EXPECT_TRUE(fs::exists(support / "keyslot.json"));
    EXPECT_TRUE(backups->requests.empty());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(outcomeAt(finished, 0), Outcome::interrupted);
}

TEST_F(AppModelTest, AScreenLockLocksAnOpenVaultOnly) {
    auto model = makeModel();
    QSignalSpy phases(model.get(), &AppModel::phaseChanged);
    screen->lockScreen();
    EXPECT_EQ(model->phase().kind(), Kind::firstRun);

    ASSERT_TRUE(model->createVault(QStringLiteral("right"), false));
    queue->runAll();
    ASSERT_EQ(model->phase().kind(), Kind::unlocked);
    screen->lockScreen();
    EXPECT_EQ(model->phase().kind(), Kind::locked);
    EXPECT_FALSE(model->secondsUntilAutoLock().has_value());
    screen->lockScreen();
    // Two changes in all: first run to unlocked, then unlocked to locked. The screen locks before
    // creation and after locking change no phase.
    EXPECT_EQ(phases.count(), 2);
}

TEST_F(AppModelTest, FingerprintUnlockOpensWithTheStoredKeyAndWritesNoBackup) {
    auto model = createdModel();
    ASSERT_EQ(enroll(*model, QStringLiteral("right")).kind, EnrollKind::enabled);
    model->lock();
    backups->requests.clear();
    // A wrong password first sets the failure mark, so the fingerprint unlock can be seen to clear
    // it.
    ASSERT_TRUE(model->unlock(QStringLiteral("wrong")));
    queue->runAll();
    ASSERT_TRUE(model->unlockFailed());

    model->unlockWithBiometrics();
    ASSERT_EQ(fingerprint->pendingCount(), 1u);
    EXPECT_EQ(fingerprint->reasons.back(), "Unlock your Orrindel vault");
    fingerprint->answer(true);
    // Lets the answer reach the model before the queued jobs are run.
    test::settle();
    queue->runAll();

    EXPECT_EQ(model->phase().kind(), Kind::unlocked);
    EXPECT_FALSE(model->unlockFailed());
    EXPECT_EQ(model->secondsUntilAutoLock(), 900);
    // No password was typed here, so there is no passphrase to hand to a backup.
    EXPECT_TRUE(backups->requests.empty());
}

TEST_F(AppModelTest, FingerprintFailuresAreSilent) {
    auto model = createdModel();
    ASSERT_EQ(enroll(*model, QStringLiteral("right")).kind, EnrollKind::enabled);
    model->lock();
    // Sets the failure mark before the cases. Each one then checks that a fingerprint failure
    // leaves it as it was.
    ASSERT_TRUE(model->unlock(QStringLiteral("wrong")));
    queue->runAll();

    struct Case {
        const char* name;
        bool passed;
        std::function<void()> arrange;
    };
    // The order matters, since all cases share one model and one store: the second removes the
    // key, the third arms a failure, and the fourth must clear that failure before it can store a
    // key.
    const std::vector<Case> cases{
        {"check refused", false, [] {}},
        {"no stored key", true, [&] { keyStore->remove(); }},
        {"store failing", true,
         [&] { keyStore->failWith(KeychainError::unexpectedStatus(KeychainStatus::interactionNotAllowed)); }},
        {"stored key is not the vault's", true,
         [&] {
             keyStore->failWith(std::nullopt);
             // 32 bytes that are not this vault's master key, so the store answers normally and it
             // is opening the vault that fails.
             keyStore->store(SecureBytes(Bytes(32, 0x5A)));
         }},
    };
    QSignalSpy phases(model.get(), &AppModel::phaseChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        model->unlockWithBiometrics();
        fingerprint->answer(c.passed);
        test::settle();
        queue->runAll();
        EXPECT_EQ(model->phase().kind(), Kind::locked);
        EXPECT_TRUE(model->unlockFailed());
        EXPECT_FALSE(model->busy());
    }
    // The spy was set up after the model was locked, so zero means that no case caused even a
    // brief phase change.
    EXPECT_EQ(phases.count(), 0);
}

TEST_F(AppModelTest, EnrolmentAnswers) {
    auto model = createdModel();
    // A recognisable key put in the store before each case, to tell whether the enrolment replaced
    // it or left it alone.
    const SecureBytes existing(Bytes(32, 0x11));
    struct Case {
        const char* name;
        QString password;
        std::optional<KeychainError> storeFailure;
        EnrollKind expected;
        QString text;
    };
    const std::vector<Case> cases{
        {"right password", QStringLiteral("right"), std::nullopt, EnrollKind::enabled, {}},
        {"wrong password", QStringLiteral("wrong"), std::nullopt, EnrollKind::wrongPassword, {}},
        {"store failing", QStringLiteral("right"), KeychainError::unexpectedStatus(KeychainStatus::notAvailable),
         EnrollKind::failed, QStringLiteral("unexpectedStatus(-25291)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences->setBiometricUnlockEnabled(false);
        // The failure of the case before must be cleared first, or the known key could not be
        // stored; this case's own failure is armed after that.
        keyStore->failWith(std::nullopt);
        keyStore->store(existing);
        keyStore->failWith(c.storeFailure);
        // Created after the flag was reset above, so it counts only what the enrolment writes.
        QSignalSpy flagWritten(model.get(), &AppModel::biometricUnlockEnabledChanged);

        const auto result = enroll(*model, c.password);
        EXPECT_EQ(result.kind, c.expected);
        EXPECT_EQ(result.text, c.text);

        const bool enabled = c.expected == EnrollKind::enabled;
        EXPECT_EQ(preferences->biometricUnlockEnabled(), enabled);
        EXPECT_EQ(flagWritten.count(), enabled ? 1 : 0);
        keyStore->failWith(std::nullopt);
        ASSERT_TRUE(storedKey().has_value());
        // Success replaces the old key with the master key. A wrong password or a failing store
        // leaves the old key in place.
        EXPECT_TRUE(*storedKey() == (enabled ? masterKey() : SecureBytes(Bytes(32, 0x11))));
    }
}

// Both calls are made before any job runs. The enrolment still reports success, and the removal
// behind it then clears the key and the flag, so the last request decides the end state.
TEST_F(AppModelTest, ARemovalQueuedBehindAnEnrolmentWins) {
    auto model = createdModel();
    bool answered = false;
    model->enrollBiometrics(QStringLiteral("right"), nullptr, [&](auto result) {
        answered = true;
        EXPECT_EQ(result.kind, EnrollKind::enabled);
    });
    // The outer optional tells whether the callback ran, the inner one carries the failure text. A
    // present outer with an empty inner means the removal succeeded.
    std::optional<std::optional<QString>> removal;
    model->removeBiometrics(nullptr, [&](std::optional<QString> failure) { removal = failure; });
    queue->runAll();

    EXPECT_TRUE(answered);
    ASSERT_TRUE(removal.has_value());
    EXPECT_FALSE(removal->has_value());
    EXPECT_FALSE(keyStore->exists());
    EXPECT_FALSE(preferences->biometricUnlockEnabled());
}

TEST_F(AppModelTest, ResetRemovesTheVaultTheStoredKeyAndTheFlagButKeepsBackups) {
    auto model = createdModel();
    ASSERT_EQ(enroll(*model, QStringLiteral("right")).kind, EnrollKind::enabled);
    fs::create_directories(support / "backups");
    // The recording runner writes no files, so the test puts a backup there itself.
    std::ofstream(support / "backups" / "auto-2025-01-02.orrindel") << "sealed";
    QSignalSpy resetSignal(model.get(), &AppModel::vaultReset);

    std::optional<AppModel::ResetResult> result;
    model->resetVault(nullptr, [&](AppModel::ResetResult r) { result = r; });
    // Checked before the queue runs: the phase, the countdown, the flag, the signal and the vault
    // files all change within the call to resetVault().
    EXPECT_EQ(model->phase().kind(), Kind::firstRun);
    EXPECT_FALSE(model->secondsUntilAutoLock().has_value());
    EXPECT_FALSE(preferences->biometricUnlockEnabled());
    EXPECT_EQ(resetSignal.count(), 1);
    EXPECT_FALSE(fs::exists(support / "keyslot.json"));
    EXPECT_FALSE(fs::exists(support / "vault.db"));
    EXPECT_TRUE(fs::exists(support / "backups" / "auto-2025-01-02.orrindel"));
    EXPECT_FALSE(result.has_value());  // the key is removed in the background

    queue->runAll();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, ResetKind::reset);
    EXPECT_FALSE(keyStore->exists());
    // A second model on the same folder also begins in first run, so the reset holds across a
    // restart.
    EXPECT_EQ(makeModel()->phase().kind(), Kind::firstRun);
}

TEST_F(AppModelTest, AResetThatCannotRemoveTheVaultFilesChangesNothingElse) {
    auto model = createdModel();
    ASSERT_EQ(enroll(*model, QStringLiteral("right")).kind, EnrollKind::enabled);
    // As root no file mode stops a removal; a folder that is not empty does.
    fs::remove(support / "vault.db");
    // A folder under the database's name that holds a file cannot be removed by a plain file
    // removal, so the reset fails at the vault files.
    fs::create_directories(support / "vault.db");
    std::ofstream(support / "vault.db" / "keep") << "x";
    QSignalSpy resetSignal(model.get(), &AppModel::vaultReset);

    std::optional<AppModel::ResetResult> result;
    model->resetVault(nullptr, [&](AppModel::ResetResult r) { result = r; });
    queue->runAll();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, ResetKind::notReset);
    EXPECT_FALSE(result->text.isEmpty());
    // The vault stays open with its countdown, key and flag, so a user whose reset failed can go
    // on working.
    EXPECT_EQ(model->phase().kind(), Kind::unlocked);
    EXPECT_TRUE(model->secondsUntilAutoLock().has_value());
    EXPECT_TRUE(preferences->biometricUnlockEnabled());
    EXPECT_TRUE(keyStore->exists());
    EXPECT_EQ(resetSignal.count(), 0);
}

// Once the vault files can go, trouble with the stored key does not stop the reset; it only
// changes the result that is reported.
TEST_F(AppModelTest, AResetGoesOnWhenTheStoredKeyCannotBeRemoved) {
    struct Case {
        const char* name;
        KeychainError failure;
        ResetKind expected;
        QString text;
    };
    // A missing secret store or a missing item means there is no key left to remove, so both count
    // as a full reset. Another status is reported with its text, as a key may remain.
    const std::vector<Case> cases{
        {"store failing", KeychainError::unexpectedStatus(KeychainStatus::internalComponent),
         ResetKind::storedKeyNotRemoved, QStringLiteral("unexpectedStatus(-2070)")},
        {"no secret store", KeychainError::unexpectedStatus(KeychainStatus::notAvailable), ResetKind::reset, {}},
        {"no item", KeychainError::unexpectedStatus(KeychainStatus::itemNotFound), ResetKind::reset, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyStore->failWith(std::nullopt);
        // Each round creates its vault in the same folder, which works because the reset of the
        // round before removed the keyslot. The failure is armed after creation so that it meets
        // the reset alone.
        auto model = createdModel();
        keyStore->failWith(c.failure);

        std::optional<AppModel::ResetResult> result;
        model->resetVault(nullptr, [&](AppModel::ResetResult r) { result = r; });
        queue->runAll();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind, c.expected);
        EXPECT_EQ(result->text, c.text);
        EXPECT_EQ(model->phase().kind(), Kind::firstRun);
        EXPECT_FALSE(fs::exists(support / "keyslot.json"));
    }
}

// The unlock job is still waiting when the reset is asked for. The reset is answered with
// notReset, the files stay, and the unlock then finishes as usual.
TEST_F(AppModelTest, ResetIsRefusedWhileTheVaultIsBeingOpened) {
    auto model = lockedModel();
    ASSERT_TRUE(model->unlock(QStringLiteral("right")));
    std::optional<AppModel::ResetResult> result;
    model->resetVault(nullptr, [&](AppModel::ResetResult r) { result = r; });
    queue->runAll();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, ResetKind::notReset);
    EXPECT_TRUE(fs::exists(support / "keyslot.json"));
    EXPECT_EQ(model->phase().kind(), Kind::unlocked);
}

TEST_F(AppModelTest, CountdownPublishesWholeMinutesThenSecondsThenLocks) {
    auto model = createdModel();
    // Starts with the value already published, 900, because the connection below sees only later
    // changes.
    std::vector<int> published{model->secondsUntilAutoLock().value_or(-1)};
    int absent = 0;
    QObject::connect(model.get(), &AppModel::secondsUntilAutoLockChanged, [&] {
        if (const auto seconds = model->secondsUntilAutoLock()) {
            published.push_back(*seconds);
        } else {
            ++absent;
        }
    });
    // Locking is due after 900 steps of one second; the limit of 1000 ends the loop if it does not
    // come.
    for (int step = 0; step < 1000 && model->phase().kind() == Kind::unlocked; ++step) {
        clock->advance(1s);
        model->tick();
    }

    // 900 is 15 whole minutes. At 899 the whole minutes drop to 14, so 14 * 60 + 59 is published,
    // then 839 and so on down to 119. 61 is still one whole minute and stays silent; from 60 to 1
    // every second appears, which makes 75 values in all.
    std::vector<int> expected{900};
    for (int minutes = 14; minutes >= 1; --minutes) expected.push_back(minutes * 60 + 59);
    for (int seconds = 60; seconds >= 1; --seconds) expected.push_back(seconds);
    EXPECT_EQ(published, expected);
    // Reaching zero locks the vault, and the countdown disappears with a single notification.
    EXPECT_EQ(absent, 1);
    EXPECT_EQ(model->phase().kind(), Kind::locked);
}

TEST_F(AppModelTest, InputRestartsTheCountdownAndNoIntervalNeverLocks) {
    auto model = createdModel();
    EventTarget target;
    clock->advance(100s);
    model->tick();
    // 900 - 100 = 800.
    EXPECT_EQ(model->secondsUntilAutoLock(), 800);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // The target has no tie to the model, so the model must notice input anywhere in the
    // application. The next tick() then shows the full interval again.
    QCoreApplication::sendEvent(&target, &press);
    model->tick();
    EXPECT_EQ(model->secondsUntilAutoLock(), 900);

    model->setIdleInterval(std::nullopt);
    model->tick();
    EXPECT_FALSE(model->secondsUntilAutoLock().has_value());
    // More than a hundred times the former interval of 900 seconds, yet without an interval the
    // vault stays open.
    clock->advance(100000s);
    model->tick();
    EXPECT_EQ(model->phase().kind(), Kind::unlocked);
}

TEST_F(AppModelTest, InputCountsOnlyWhileUnlockedAndReachesItsTarget) {
    auto model = lockedModel();
    EventTarget target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));

    const auto before = model->idle().lastActivity;
    // Moves the clock so that counted input would give a different time from the one noted above.
    clock->advance(5s);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(model->idle().lastActivity, before);

    ASSERT_TRUE(model->unlock(QStringLiteral("right")));
    queue->runAll();
    // Moves the clock past the moment of unlocking, so the time checked below can come only from
    // the key press.
    clock->advance(5s);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(model->idle().lastActivity, clock->now());

    // The same event object was sent twice, once locked and once unlocked, and both reached the
    // target: the model watches input without swallowing it.
    EXPECT_EQ(target.received, (std::vector<const QEvent*>{&press, &press}));
}

// The production worker, the real vault files and the real backup writer.
TEST_F(AppModelTest, ARealVaultIsCreatedLockedUnlockedAndBackedUpOnWorkerThreads) {
    auto worker = std::make_shared<ThreadBackgroundQueue>();
    auto writer = std::make_shared<AutoBackupRunner>(smallMemKiB);
    AppModel::Services real = services();
    // Only the queue and the backup runner are replaced; the clock, the screen lock, the
    // fingerprint and the key store stay fakes.
    real.background = worker;
    real.backup = writer;
    auto model = std::make_unique<AppModel>(support, std::move(real));

    QSignalSpy created(model.get(), &AppModel::vaultCreationFinished);
    ASSERT_TRUE(model->createVault(QStringLiteral("right"), false));
    // wait() runs an event loop, which the worker's answer needs to be delivered on this thread.
    // It returns at the signal, so the 30 seconds are just an upper limit.
    ASSERT_TRUE(created.wait(30000));
    EXPECT_EQ(outcomeAt(created, 0), Outcome::opened);
    ASSERT_EQ(model->phase().kind(), Kind::unlocked);
    EXPECT_TRUE(fs::exists(support / "vault.db"));

    model->lock();
    EXPECT_EQ(model->phase().database(), nullptr);
    QSignalSpy unlocked(model.get(), &AppModel::unlockFinished);
    ASSERT_TRUE(model->unlock(QStringLiteral("wrong")));
    ASSERT_TRUE(unlocked.wait(30000));
    EXPECT_EQ(outcomeAt(unlocked, 0), Outcome::failed);
    ASSERT_TRUE(model->unlock(QStringLiteral("right")));
    ASSERT_TRUE(unlocked.wait(30000));
    EXPECT_EQ(outcomeAt(unlocked, 1), Outcome::opened);
    EXPECT_EQ(model->phase().kind(), Kind::unlocked);

    // Dropping the writer waits for the backups it was given.
    model.reset();
    // The model holds a reference to the writer too, so it has to go first; otherwise this would
    // not destroy the writer and the folder might be read too early.
    writer.reset();
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(support / "backups")) {
        written.push_back(entry.path().filename().string());
    }
    // Both the creation and the successful unlock open the vault with a typed password, yet one
    // backup file is left.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].starts_with("auto-") && written[0].ends_with(".orrindel")) << written[0];
}

}  // namespace
}  // namespace orrindel
