#pragma once

#include <QMainWindow>
#include <QPointer>

class QMessageBox;
class QSessionManager;

namespace orrindel {

class AboutView;
class AppCommands;
class AppModel;
class ForwardingService;
class MainWindowModel;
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
    // Quit (the menu command, the close button): asks first while an editor
    // holds unsaved changes, with the window's "Unsaved changes" question,
    // and quits once that is answered by saving them all or discarding them.
    // While the vault is locked, unsaved text kept for the next unlock is
    // asked about too: it can only be saved once unlocked, so the question
    // offers to discard it and quit, or to stay.
    void requestQuit();
    // That question while it is open.
    QMessageBox* keptTextQuestion() const;
    // The desktop session asks the application to commit its data before it
    // ends: with unsaved editors and leave to ask, the session's end is
    // cancelled and the question is asked as for Quit.
    void commitData(QSessionManager& manager);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The main window's model while the vault is open and it has editors
    // with unsaved changes.
    MainWindowModel* unsavedWork() const;
    // Unsaved text anywhere: in the open main window or kept over a lock.
    bool holdsUnsavedText() const;
    void askAboutKeptText();

    AppModel& app_;
    ThemeManager& theme_;
    RootView* root_;
    AppCommands* commands_;
    QPointer<AboutView> about_;
    QPointer<SettingsWindow> settings_;
    QPointer<QMessageBox> keptTextQuestion_;
};

}  // namespace orrindel
