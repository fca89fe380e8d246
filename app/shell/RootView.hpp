#pragma once

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace orrindel {

class AppModel;
class FileRevealer;
class KeptEditorTabs;
class ForwardingService;
class SessionsModel;
class ThemeManager;

// The content of a main window: a new screen for each phase of the vault —
// the first-run screen, the unlock screen, or (unlocked) a new main window
// over the open database, dropped with everything it holds at the lock.
class RootView final : public QWidget {
    Q_OBJECT
public:
    RootView(AppModel& app, SessionsModel& sessions, ForwardingService& forwarding, ThemeManager& theme,
             QWidget* parent = nullptr);

    QWidget* currentScreen() const noexcept { return screen_; }
    // The unsaved editors waiting for the next main window.
    const std::shared_ptr<KeptEditorTabs>& keptEditors() const noexcept { return keptEditors_; }

signals:
    void screenChanged();

private:
    void showScreenForPhase();

    AppModel& app_;
    SessionsModel& sessions_;
    ForwardingService& forwarding_;
    ThemeManager& theme_;
    std::shared_ptr<FileRevealer> revealer_;
    std::shared_ptr<KeptEditorTabs> keptEditors_;
    QVBoxLayout* layout_;
    QWidget* screen_ = nullptr;
};

}  // namespace orrindel
