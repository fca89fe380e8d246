/*
 * Assembles the settings window from four pages held in a tab widget, and paints each tab's symbol
 * in the theme's secondary text colour. The symbols are painted once at construction and again
 * whenever the theme changes. The window's size is fixed by its content.
 */
#include <app/shell/SettingsWindow.hpp>

#include <app/platform/FileRevealer.hpp>
#include <app/platform/Icons.hpp>
#include <app/shell/AppModel.hpp>
#include <app/shell/settings/AppearanceSettings.hpp>
#include <app/shell/settings/GeneralSettings.hpp>
#include <app/shell/settings/SecuritySettings.hpp>
#include <app/shell/settings/TerminalSettings.hpp>
#include <app/ui/ThemeManager.hpp>

#include <QTabWidget>
#include <QVBoxLayout>

namespace orrindel {

namespace {

// The tabs' symbols, in tab order.
const QString tabSymbols[] = {QStringLiteral("gearshape"), QStringLiteral("paintpalette"), QStringLiteral("terminal"),
                              QStringLiteral("lock.shield")};

// A symbol missing from the bundled set leaves the title on its own.
QIcon tabIcon(const QString& symbol, const ThemeManager& theme) {
    return hasSymbol(symbol) ? symbolIcon(symbol, 16, theme.palette().textSecondary) : QIcon();
}

}  // namespace

// The Qt::Window flag makes this a window of its own even when it is given a parent. The pages are
// created without one; addTab hands them to the tab widget, which the layout in turn places under
// this window.
SettingsWindow::SettingsWindow(AppModel& app, ThemeManager& theme, AppNotifications& notifications,
                               std::shared_ptr<FileRevealer> revealer, QWidget* parent)
    : QWidget(parent, Qt::Window),
      tabs_(new QTabWidget),
      general_(new GeneralSettings(app, std::move(revealer))),
      appearance_(new AppearanceSettings(theme, app.preferences(), notifications)),
      terminal_(new TerminalSettings(app.preferences(), notifications)),
      security_(new SecuritySettings(app, theme)) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    // The order of these calls must match tabSymbols, which is applied by index: entry 3,
    // "lock.shield", lands on Security, the fourth tab.
    tabs_->addTab(general_, QStringLiteral("General"));
    tabs_->addTab(appearance_, QStringLiteral("Appearance"));
    tabs_->addTab(terminal_, QStringLiteral("Terminal"));
    tabs_->addTab(security_, QStringLiteral("Security"));
    // The symbols take the theme's colour, as the titles beside them do.
    const auto paintSymbols = [this, &theme] {
        int i = 0;
        for (const QString& symbol : tabSymbols) tabs_->setTabIcon(i++, tabIcon(symbol, theme));
    };
    // Runs after the tabs are added, since setTabIcon does nothing for an index that has no tab
    // yet.
    paintSymbols();
    connect(&theme, &ThemeManager::currentChanged, this, paintSymbols);
    tabs_->setFixedSize(tabWidth, tabHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    // Holds the window at the layout's size hint: with no margins, that is the tab widget's fixed
    // 500 by 580.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace orrindel
