/*
 * Creates the actions behind a window's menus and keeps Export Vault and Close Tab enabled in step
 * with the vault's phase and the active tab. Both change signals lead to one refresh, which
 * evaluates the same conditions the header exposes. About, Settings and Quit get no handler here
 * and are only offered through their accessors.
 */
#include <app/shell/AppCommands.hpp>

#include <app/platform/Shortcuts.hpp>
#include <app/terminal/SessionsModel.hpp>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace orrindel {

bool exportVaultEnabled(const AppModel::Phase& phase) { return phase.kind() == AppModel::Phase::Kind::unlocked; }

bool closeTabEnabled(const SessionsModel& sessions) { return sessions.activeTabID().has_value(); }

AppCommands::AppCommands(AppModel& app, SessionsModel& sessions, QObject* parent)
    : QObject(parent), app_(app), sessions_(sessions), about_(new QAction(QStringLiteral("About Orrindel"), this)),
      exportVault_(new QAction(QStringLiteral("Export Vault…"), this)),
      closeTab_(new QAction(QStringLiteral("Close Tab"), this)),
      settings_(new QAction(QStringLiteral("Settings…"), this)), quit_(new QAction(QStringLiteral("Quit"), this)) {
    // The menu roles let Qt move these entries into the application menu on macOS.
    about_->setMenuRole(QAction::AboutRole);
    exportVault_->setShortcut(commandShortcut(Qt::Key_E));
    closeTab_->setShortcut(commandShortcut(Qt::Key_W));
    settings_->setShortcut(commandShortcut(Qt::Key_Comma));
    settings_->setMenuRole(QAction::PreferencesRole);
    quit_->setShortcut(commandShortcut(Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);
    // The shortcuts work whichever of the application's windows has the focus. About is left out
    // because it has no shortcut.
    for (QAction* action : {exportVault_, closeTab_, settings_, quit_}) action->setShortcutContext(Qt::ApplicationShortcut);

    connect(exportVault_, &QAction::triggered, this, [this] {
        // The phase is asked again at the moment of triggering, so the export does not depend on
        // the enabled state being up to date.
        if (exportVaultEnabled(app_.phase())) app_.requestExport();
    });
    connect(closeTab_, &QAction::triggered, this, [this] {
        if (const auto id = sessions_.activeTabID()) sessions_.close(*id);
    });
    connect(&app_, &AppModel::phaseChanged, this, &AppCommands::refresh);
    connect(&sessions_, &SessionsModel::activeTabIDChanged, this, &AppCommands::refresh);
    // Sets the starting state, as the signals tell only of later changes.
    refresh();
}

void AppCommands::addMenus(QMenuBar& menuBar) {
    QMenu* file = menuBar.addMenu(QStringLiteral("&File"));
    file->addAction(exportVault_);
    file->addAction(closeTab_);
    file->addSeparator();
    file->addAction(settings_);
    file->addSeparator();
    file->addAction(quit_);
    QMenu* help = menuBar.addMenu(QStringLiteral("&Help"));
    help->addAction(about_);
}

void AppCommands::refresh() {
    exportVault_->setEnabled(exportVaultEnabled(app_.phase()));
    closeTab_->setEnabled(closeTabEnabled(sessions_));
}

}  // namespace orrindel
