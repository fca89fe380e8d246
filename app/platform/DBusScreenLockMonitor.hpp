#pragma once

#include <app/platform/ScreenLockMonitor.hpp>

#include <QDBusConnection>
#include <QString>

namespace orrindel {

// Screen locks and screensavers as the desktop announces them over D-Bus:
// ActiveChanged(true) of org.freedesktop.ScreenSaver or org.gnome.ScreenSaver
// on the session bus, from any sender (screensavers do not own a fixed name),
// and Lock of this login session from logind on the system bus.
//
// A bus that is not there is no error: nothing is announced on it.
class DBusScreenLockMonitor final : public ScreenLockMonitor {
    Q_OBJECT
public:
    // The user's session bus and the system bus.
    explicit DBusScreenLockMonitor(QObject* parent = nullptr);
    DBusScreenLockMonitor(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                          QObject* parent = nullptr);

private slots:
    void onScreenSaverActiveChanged(bool active);
    void onSessionLock();

private:
    void watchScreenSavers();
    // Asks logind which session is ours, then listens for its Lock.
    void watchLoginSession();

    QDBusConnection sessionBus_;
    QDBusConnection systemBus_;
};

}  // namespace orrindel
