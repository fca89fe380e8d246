#pragma once

#include <QWidget>

namespace orrindel {

class AppModel;
class ThemeManager;

// The settings window; usable in every phase of the vault.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

private:
    AppModel& app_;
    ThemeManager& theme_;
};

}  // namespace orrindel
