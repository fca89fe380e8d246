#pragma once

#include <QMainWindow>
#include <QPointer>

namespace orrindel {

class AboutView;
class AppCommands;
class AppModel;
class ForwardingService;
class RootView;
class SessionsModel;
class SettingsWindow;
class ThemeManager;

// A main window: the root view, the menu bar, and the about and settings
// windows it opens (one of each, brought forward when opened again).
class ShellWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumWindowWidth = 900;
    static constexpr int minimumWindowHeight = 560;

    ShellWindow(AppModel& app, SessionsModel& sessions, ForwardingService& forwarding, ThemeManager& theme,
                QWidget* parent = nullptr);
    ~ShellWindow() override;

    RootView* rootView() const noexcept { return root_; }
    AppCommands* commands() const noexcept { return commands_; }
    QWidget* aboutWindow() const;
    QWidget* settingsWindow() const;

    void showAbout();
    void showSettings();
    // Shows the window (restored when minimised), raised and active.
    void bringToFront();

private:
    AppModel& app_;
    ThemeManager& theme_;
    RootView* root_;
    AppCommands* commands_;
    QPointer<AboutView> about_;
    QPointer<SettingsWindow> settings_;
};

}  // namespace orrindel
