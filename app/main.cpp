#include <app/forwarding/ForwardingService.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/SingleInstance.hpp>
#include <app/platform/SupportDirectory.hpp>
#include <app/platform/TerminationSignals.hpp>
#include <app/shell/AppModel.hpp>
#include <app/shell/DesktopServices.hpp>
#include <app/shell/ShellWindow.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/ui/ThemeManager.hpp>
#include <vault-store/VaultAccount.hpp>
#include <vault-store/exchange/VaultAutoBackup.hpp>

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

void showStartFailure(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orrindel"), text);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orrindel"));
    QApplication::setApplicationName(QStringLiteral("Orrindel"));
    // The desktop matches windows to the installed entry by this name (and,
    // on X11, by the window class, which is the application name above).
    QGuiApplication::setDesktopFileName(QStringLiteral(ORRINDEL_APP_ID));
    QApplication::setWindowIcon(orrindel::applicationIcon());

    orrindel::TerminationSignals termination;
    QObject::connect(&termination, &orrindel::TerminationSignals::terminationRequested, &application,
                     &QCoreApplication::quit);

    std::filesystem::path supportDirectory;
    try {
        supportDirectory = orrindel::defaultSupportDirectory();
    } catch (const orrindel::SupportDirectoryError& error) {
        std::fprintf(stderr, "orrindel: %s\n", error.what());
        showStartFailure(QString::fromUtf8(error.what()));
        return 1;
    }

    // Only one process ever holds the vault: a second start brings the
    // first one's window forward and ends.
    orrindel::SingleInstance instance(supportDirectory);
    switch (instance.start()) {
    case orrindel::SingleInstance::Role::primary:
        if (!instance.failure().isEmpty()) std::fprintf(stderr, "orrindel: %s\n", qPrintable(instance.failure()));
        break;
    case orrindel::SingleInstance::Role::handedOver:
        return 0;
    case orrindel::SingleInstance::Role::handOverFailed:
        std::fprintf(stderr, "orrindel: %s\n", qPrintable(instance.failure()));
        showStartFailure(QStringLiteral("Orrindel is already running but did not respond. Quit it and try again."));
        return 1;
    }

    // The four long-lived objects, created once, in this order.
    orrindel::AppModel app(supportDirectory, orrindel::desktopServices());
    // Holding the instance lock, before anything is written: the temporary
    // files of writes killed midway in an earlier run go.
    orrindel::VaultAccount::removeUnfinishedWrites(supportDirectory);
    orrindel::VaultAutoBackup::removeUnfinishedWrites(app.backupsDirectory());
    orrindel::SessionsModel sessions;
    orrindel::ForwardingService forwarding;
    orrindel::ThemeManager& theme = orrindel::ThemeManager::shared();
    QObject::connect(&app, &orrindel::AppModel::vaultReset, &forwarding, &orrindel::ForwardingService::stopAll);

    // Declared after the sessions model, the window goes first at the end:
    // it hands the terminal views back to their tabs, which then close them.
    orrindel::ShellWindow window(app, sessions, forwarding, theme);
    window.resize(orrindel::ShellWindow::minimumWindowWidth, orrindel::ShellWindow::minimumWindowHeight);
    QObject::connect(&instance, &orrindel::SingleInstance::activationRequested, &window,
                     &orrindel::ShellWindow::bringToFront);
    window.show();
    return application.exec();
}
