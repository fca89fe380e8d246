/*
 * Declares the window that gathers the settings pages in tabs and gives access to each page. The
 * pages are built in the constructor and stay the same objects for the window's lifetime.
 */
#pragma once

#include <QWidget>

#include <memory>

class QTabWidget;

namespace orrindel {

class AppModel;
class AppNotifications;
class AppearanceSettings;
class FileRevealer;
class GeneralSettings;
class SecuritySettings;
class TerminalSettings;
class ThemeManager;

// The settings window: four tabs, each change taking effect at once. Usable
// in every phase of the vault.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    // The size of the whole tab widget, its tab bar included, not of a page alone.
    static constexpr int tabWidth = 500;
    static constexpr int tabHeight = 580;

    SettingsWindow(AppModel& app, ThemeManager& theme, AppNotifications& notifications,
                   std::shared_ptr<FileRevealer> revealer, QWidget* parent = nullptr);

    QTabWidget* tabs() const noexcept { return tabs_; }
    GeneralSettings* general() const noexcept { return general_; }
    AppearanceSettings* appearance() const noexcept { return appearance_; }
    TerminalSettings* terminal() const noexcept { return terminal_; }
    SecuritySettings* security() const noexcept { return security_; }

private:
    // Plain pointers: Qt's parent chain owns these widgets, so they are valid only while the
    // window exists.
    QTabWidget* tabs_;
    GeneralSettings* general_;
    AppearanceSettings* appearance_;
    TerminalSettings* terminal_;
    SecuritySettings* security_;
};

}  // namespace orrindel
