#include <app/shell/SettingsWindow.hpp>

#include <app/platform/FileRevealer.hpp>
#include <app/platform/Icons.hpp>
#include <app/shell/AppModel.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/shell/settings/AppearanceSettings.hpp>
#include <app/shell/settings/GeneralSettings.hpp>
#include <app/shell/settings/SecuritySettings.hpp>
#include <app/shell/settings/TerminalSettings.hpp>

#include <QTabWidget>
#include <QVBoxLayout>

namespace orrindel {

namespace {

void addTab(QTabWidget& tabs, QWidget* page, const QString& title, const QString& symbol, const ThemeManager& theme) {
    // A symbol missing from the bundled set leaves the title on its own.
    const QIcon icon = hasSymbol(symbol) ? symbolIcon(symbol, 16, theme.palette().textSecondary) : QIcon();
    tabs.addTab(page, icon, title);
}

}  // namespace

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
    addTab(*tabs_, general_, QStringLiteral("General"), QStringLiteral("gearshape"), theme);
    addTab(*tabs_, appearance_, QStringLiteral("Appearance"), QStringLiteral("paintpalette"), theme);
    addTab(*tabs_, terminal_, QStringLiteral("Terminal"), QStringLiteral("terminal"), theme);
    addTab(*tabs_, security_, QStringLiteral("Security"), QStringLiteral("lock.shield"), theme);
    tabs_->setFixedSize(tabWidth, tabHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace orrindel
