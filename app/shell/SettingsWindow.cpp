#include <app/shell/SettingsWindow.hpp>

namespace orrindel {

SettingsWindow::SettingsWindow(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QWidget(parent, Qt::Window), app_(app), theme_(theme) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setMinimumSize(480, 320);
}

}  // namespace orrindel
