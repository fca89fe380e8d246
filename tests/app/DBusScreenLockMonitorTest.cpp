// Runs on a private session bus (dbus-run-session, see CMakeLists.txt).
#include "AppTestSupport.hpp"
#include "TestVaultCost.hpp"

#include <app/platform/DBusScreenLockMonitor.hpp>
#include <app/shell/AppModel.hpp>

#include <tests/VaultCore/FakeBiometricAuthenticator.hpp>
#include <tests/fixtures/FindProgram.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <VaultCore/InMemoryMasterKeyStore.hpp>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>


#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

const QString ourSession = QStringLiteral("/org/freedesktop/login1/session/_32");

// logind's manager, as far as the monitor asks it.
class FakeLoginManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList asked;

public slots:
    QDBusObjectPath GetSession(const QString& id) {
        asked << id;
        return QDBusObjectPath(ourSession);
    }
};

QDBusConnection noBus() {
    return QDBusConnection(QStringLiteral("orrindel-no-bus"));
}

// One round trip on the session connection: the bus has applied every match
// rule this connection asked for before it.
void syncWithBus() {
    ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
}

// A round trip from sender to this process's session connection: whatever
// sender sent before has arrived, and its signals are delivered.
void receiveEverythingSentBy(const QDBusConnection& sender) {
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // Answered (or refused) by this process itself: keep its events flowing.
    QDBusConnection(sender).call(ping, QDBus::BlockWithGui, 10000);
    test::settle();
}

void sendActiveChanged(const std::string& interface, const std::string& path, bool active) {
    const auto result = fixtures::runProcess({fixtures::requireProgram("dbus-send").string(), "--session",
                                              "--type=signal", path, interface + ".ActiveChanged",
                                              active ? "boolean:true" : "boolean:false"});
    ASSERT_EQ(result.exitCode, 0) << fixtures::describe(result);
}

class DBusScreenLockMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run this test under dbus-run-session";
    }
};

TEST_F(DBusScreenLockMonitorTest, AScreensaverStartingOnAnyKnownNameOrPathLocks) {
    DBusScreenLockMonitor monitor(QDBusConnection::sessionBus(), noBus());
    syncWithBus();
    const std::vector<std::pair<std::string, std::string>> senders{
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
        {"org.freedesktop.ScreenSaver", "/ScreenSaver"},
        {"org.gnome.ScreenSaver", "/ScreenSaver"},
        {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    };
    for (const auto& [interface, path] : senders) {
        SCOPED_TRACE(interface + " at " + path);
        QSignalSpy locked(&monitor, &ScreenLockMonitor::screenLocked);
        // A screensaver stopping says nothing; signals of one sender arrive in order.
        sendActiveChanged(interface, path, false);
        sendActiveChanged(interface, path, true);
        ASSERT_TRUE(locked.wait(10000));
        EXPECT_EQ(locked.count(), 1);
    }
}

TEST_F(DBusScreenLockMonitorTest, LogindLockingThisSessionLocks) {
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"));
    FakeLoginManager manager;
    ASSERT_TRUE(logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    // The session bus stands in for the system bus.
    DBusScreenLockMonitor monitor(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
    QSignalSpy locked(&monitor, &ScreenLockMonitor::screenLocked);
    auto lockSignal = [](const QString& path) {
        return QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.login1.Session"),
                                          QStringLiteral("Lock"));
    };
    // The monitor asks for its session asynchronously; repeat until it listens.
    for (int attempt = 0; attempt < 500 && locked.isEmpty(); ++attempt) {
        logind.send(lockSignal(ourSession));
        locked.wait(20);
    }
    ASSERT_FALSE(locked.isEmpty());
    EXPECT_EQ(manager.asked, QStringList{"auto"});

    // Another session locking is not this user's screen: of these two, in
    // this order from one sender, only the screensaver counts.
    receiveEverythingSentBy(logind);
    locked.clear();
    logind.send(lockSignal(QStringLiteral("/org/freedesktop/login1/session/_99")));
    logind.send(QDBusMessage::createSignal(QStringLiteral("/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                                           QStringLiteral("ActiveChanged"))
                << true);
    ASSERT_TRUE(locked.wait(10000));
    EXPECT_EQ(locked.count(), 1);

    logind.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

TEST_F(DBusScreenLockMonitorTest, AScreensaverStartingLocksTheOpenVault) {
    fixtures::TempDir temp{"orrindel-app-dbus-"};
    auto queue = std::make_shared<test::ManualBackgroundQueue>();
    AppModel model(temp / "Orrindel",
                   AppModel::Services{std::make_shared<InMemoryMasterKeyStore>(),
                                      std::make_shared<test::FakeBiometricAuthenticator>(),
                                      std::make_shared<Preferences>(QString::fromStdString((temp / "settings.ini").string())),
                                      std::make_shared<test::ManualIdleClock>(),
                                      std::make_shared<DBusScreenLockMonitor>(QDBusConnection::sessionBus(), noBus()),
                                      std::make_shared<test::RecordingBackupRunner>(),
                                      queue,
                                      {test::testVaultMemKiB, test::testVaultCalibrated}});
    ASSERT_TRUE(model.createVault(QStringLiteral("right"), false));
    queue->runAll();
    ASSERT_EQ(model.phase().kind(), AppModel::Phase::Kind::unlocked);
    syncWithBus();

    QSignalSpy phases(&model, &AppModel::phaseChanged);
    sendActiveChanged("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", true);
    ASSERT_TRUE(phases.wait(10000));
    EXPECT_EQ(model.phase().kind(), AppModel::Phase::Kind::locked);
}

}  // namespace
}  // namespace orrindel

#include "DBusScreenLockMonitorTest.moc"
