#pragma once

#include <app/shell/AppModel.hpp>

#include <QObject>

class QAction;
class QMenuBar;

namespace orrindel {

class SessionsModel;

// When the commands of the menu bar may run.
bool exportVaultEnabled(const AppModel::Phase& phase);
bool closeTabEnabled(const SessionsModel& sessions);

// The menu commands of a main window, kept enabled after the vault's phase
// and the active terminal tab. About, Settings and Quit are answered by the
// window.
class AppCommands final : public QObject {
    Q_OBJECT
public:
    AppCommands(AppModel& app, SessionsModel& sessions, QObject* parent = nullptr);

    // File: Export Vault…, Close Tab, Settings…, Quit; Help: About Orrindel.
    void addMenus(QMenuBar& menuBar);

    QAction* about() const noexcept { return about_; }
    QAction* exportVault() const noexcept { return exportVault_; }
    QAction* closeTab() const noexcept { return closeTab_; }
    QAction* settings() const noexcept { return settings_; }
    QAction* quit() const noexcept { return quit_; }

private:
    void refresh();

    AppModel& app_;
    SessionsModel& sessions_;
    QAction* about_;
    QAction* exportVault_;
    QAction* closeTab_;
    QAction* settings_;
    QAction* quit_;
};

}  // namespace orrindel
