/*
 * Turns lock announcements on D-Bus into the screenLocked signal. The constructor subscribes at
 * once: on the session bus to each pairing of the listed screensaver interfaces and paths, on the
 * system bus to the Lock signal of one login session, whose object path must first be asked of
 * logind. That answer arrives asynchronously, so session locks are heard only after the event loop
 * has delivered it. The two routes are independent, so one lock may be announced more than once.
 */
#include <app/platform/DBusScreenLockMonitor.hpp>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <array>

namespace orrindel {

namespace {

constexpr std::array screenSaverInterfaces{"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
// Desktops publish their screensaver object under different paths; GNOME's
// own is the last.
constexpr std::array screenSaverPaths{"/org/freedesktop/ScreenSaver", "/ScreenSaver", "/org/gnome/ScreenSaver"};

const QString logindService = QStringLiteral("org.freedesktop.login1");

}  // namespace

DBusScreenLockMonitor::DBusScreenLockMonitor(QObject* parent)
    : DBusScreenLockMonitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent) {}

DBusScreenLockMonitor::DBusScreenLockMonitor(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                             QObject* parent)
    : ScreenLockMonitor(parent), sessionBus_(sessionBus), systemBus_(systemBus) {
    watchScreenSavers();
    watchLoginSession();
}

void DBusScreenLockMonitor::watchScreenSavers() {
    if (!sessionBus_.isConnected()) return;
    for (const char* interface : screenSaverInterfaces) {
        for (const char* path : screenSaverPaths) {
            // The empty service name matches any sender. Two interfaces times three paths make six
            // subscriptions, and a pair the desktop does not use just stays silent.
            sessionBus_.connect(QString(), QString::fromLatin1(path), QString::fromLatin1(interface),
                                QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
}

void DBusScreenLockMonitor::watchLoginSession() {
    if (!systemBus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(logindService, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSession"));
    // "auto": the caller's own session, else the user's graphical one.
    call << QStringLiteral("auto");
    auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
    // With this as the context, the lambda is disconnected when the monitor is destroyed, so a
    // late reply never touches a dead object.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        // Without logind (or outside any session) only the screensavers count.
        if (reply.isError()) return;
        systemBus_.connect(logindService, reply.value().path(), QStringLiteral("org.freedesktop.login1.Session"),
                           QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    });
}

void DBusScreenLockMonitor::onScreenSaverActiveChanged(bool active) {
    // ActiveChanged(false) announces the end of the screensaver, which is no lock.
    if (active) emit screenLocked();
}

void DBusScreenLockMonitor::onSessionLock() {
    emit screenLocked();
}

}  // namespace orrindel
