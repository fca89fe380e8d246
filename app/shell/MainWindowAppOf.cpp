/*
 * Builds the bundle of callbacks and shared objects through which a main window reaches the vault
 * model. The preferences, biometrics and backups directory are fetched once, when the bundle is
 * made, while the lambdas go back to app each time they run.
 */
#include <app/shell/MainWindowAppOf.hpp>

#include <app/shell/AppModel.hpp>
#include <app/shell/SecuritySheet.hpp>

#include <utility>

namespace orrindel {

namespace {

template <class Signal>
MainWindowApp::Notice noticeOf(AppModel& app, Signal signal) {
    // The receiver is the connection's context, so Qt drops the slot once the receiver is
    // destroyed.
    return [&app, signal](QObject& receiver, std::function<void()> slot) {
        QObject::connect(&app, signal, &receiver, std::move(slot));
    };
}

}  // namespace

MainWindowApp mainWindowAppOf(AppModel& app, ThemeManager& theme) {
    return MainWindowApp{
        .preferences = app.sharedPreferences(),
        .biometrics = app.biometrics(),
        .backupsDirectory = app.backupsDirectory(),
        .lock = [&app] { app.lock(); },
        .secondsUntilAutoLock = [&app] { return app.secondsUntilAutoLock(); },
        .securitySheet = [&app, &theme](QWidget* parent) -> QDialog* { return new SecuritySheet(app, theme, parent); },
        .fingerprintUnlockChanged = noticeOf(app, &AppModel::biometricUnlockEnabledChanged),
        .secondsUntilAutoLockChanged = noticeOf(app, &AppModel::secondsUntilAutoLockChanged),
        .exportRequested = noticeOf(app, &AppModel::exportRequestChanged),
    };
}

}  // namespace orrindel
