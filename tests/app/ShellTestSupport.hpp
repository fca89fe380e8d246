/*
 * A test fixture that wires an AppModel to fakes held as members, so a model built later in the
 * same test gets the same key store, settings and support folder as the one before. The app and
 * forwarding pointers stay null until makeApp or makeLockedVault runs, so a test calls one of them
 * first. Tests steer the model by changing the fakes and by running the queue by hand.
 */
#pragma once

#include "AppTestSupport.hpp"
#include "TestVaultCost.hpp"

#include <app/forwarding/ForwardingService.hpp>
#include <app/platform/AppNotifications.hpp>
#include <app/shell/AppModel.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/ui/ThemeManager.hpp>

#include <tests/VaultCore/FakeBiometricAuthenticator.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <VaultCore/InMemoryMasterKeyStore.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace orrindel::test {

// The application's long-lived objects over fakes: a private settings file,
// no fingerprint reader unless asked, and key derivations that take
// microseconds (the smallest keyslot cost, no calibration).
class ShellFixture : public ::testing::Test {
protected:
    AppModel::Services services() {
        return AppModel::Services{keyStore,
                                  fingerprint,
                                  preferences,
                                  clock,
                                  screen,
                                  backups,
                                  queue,
                                  {testVaultMemKiB, testVaultCalibrated}};
    }

    void makeApp() {
        // On a second call the new model is constructed before the assignment destroys the old
        // one, so for a moment both exist over the same support folder.
        app = std::make_unique<AppModel>(support, services());
        forwarding = std::make_unique<ForwardingService>();
        // With forwarding as the context object, Qt drops the connection when either side is
        // destroyed, so a rebuilt pair never signals a dead service.
        QObject::connect(app.get(), &AppModel::vaultReset, forwarding.get(), &ForwardingService::stopAll);
    }

    // A vault made with password and left locked; the model starts locked.
    void makeLockedVault(const QString& password) {
        makeApp();
        // A failed ASSERT returns from this helper only; the calling test carries on unless it
        // checks HasFatalFailure.
        ASSERT_TRUE(app->createVault(password, false));
        queue->runAll();
        app->lock();
        // The second model has to find the vault through what the first one left in the shared
        // members, as after a restart.
        makeApp();
        ASSERT_EQ(app->phase().kind(), AppModel::Phase::Kind::locked);
    }

    // Members are built in this order and destroyed in reverse: temp comes first because the paths
    // below derive from it, and it outlives everything that uses them.
    fixtures::TempDir temp{"orrindel-shell-"};
    std::filesystem::path support = temp / "Orrindel";
    std::shared_ptr<InMemoryMasterKeyStore> keyStore = std::make_shared<InMemoryMasterKeyStore>();
    std::shared_ptr<FakeBiometricAuthenticator> fingerprint = [] {
        auto fake = std::make_shared<FakeBiometricAuthenticator>();
        // A test that wants a reader sets this to true on the shared fake.
        fake->available = false;
        return fake;
    }();
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(QString::fromStdString((temp / "settings.ini").string()));
    std::shared_ptr<ManualIdleClock> clock = std::make_shared<ManualIdleClock>();
    std::shared_ptr<FakeScreenLockMonitor> screen = std::make_shared<FakeScreenLockMonitor>();
    std::shared_ptr<RecordingBackupRunner> backups = std::make_shared<RecordingBackupRunner>();
    std::shared_ptr<ManualBackgroundQueue> queue = std::make_shared<ManualBackgroundQueue>();
    AppNotifications notifications;
    ThemeManager theme{preferences, notifications};
    std::unique_ptr<AppModel> app;
    SessionsModel sessions;
    std::unique_ptr<ForwardingService> forwarding;
};

}  // namespace orrindel::test
