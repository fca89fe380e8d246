#include <app/forwarding/ForwardingService.hpp>
#include <app/platform/SupportDirectory.hpp>
#include <app/platform/TerminationSignals.hpp>
#include <app/shell/AppModel.hpp>
#include <app/shell/DesktopServices.hpp>
#include <app/shell/ShellWindow.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/terminal/SessionsModel.hpp>

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orrindel"));
    QApplication::setApplicationName(QStringLiteral("Orrindel"));

    orrindel::TerminationSignals termination;
    QObject::connect(&termination, &orrindel::TerminationSignals::terminationRequested, &application,
                     &QCoreApplication::quit);

    std::filesystem::path supportDirectory;
    try {
        supportDirectory = orrindel::defaultSupportDirectory();
    } catch (const orrindel::SupportDirectoryError& error) {
        std::fprintf(stderr, "orrindel: %s\n", error.what());
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Orrindel"), QString::fromUtf8(error.what()));
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }

    // The four long-lived objects, created once, in this order.
    orrindel::AppModel app(supportDirectory, orrindel::desktopServices());
    orrindel::SessionsModel sessions;
    orrindel::ForwardingService forwarding;
    orrindel::ThemeManager& theme = orrindel::ThemeManager::shared();
    QObject::connect(&app, &orrindel::AppModel::vaultReset, &forwarding, &orrindel::ForwardingService::stopAll);

    orrindel::ShellWindow window(app, sessions, forwarding, theme);
    window.resize(orrindel::ShellWindow::minimumWindowWidth, orrindel::ShellWindow::minimumWindowHeight);
    window.show();
    return application.exec();
}
