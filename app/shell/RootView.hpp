#pragma once

#include <QWidget>

class QVBoxLayout;

namespace orrindel {

class AppModel;
class ForwardingService;
class SessionsModel;
class ThemeManager;

// The content of a main window: a new screen for each phase of the vault —
// the first-run screen, the unlock screen, or (unlocked) the vault's window.
class RootView final : public QWidget {
    Q_OBJECT
public:
    RootView(AppModel& app, SessionsModel& sessions, ForwardingService& forwarding, ThemeManager& theme,
             QWidget* parent = nullptr);

    QWidget* currentScreen() const noexcept { return screen_; }

signals:
    void screenChanged();

private:
    void showScreenForPhase();

    AppModel& app_;
    SessionsModel& sessions_;
    ForwardingService& forwarding_;
    ThemeManager& theme_;
    QVBoxLayout* layout_;
    QWidget* screen_ = nullptr;
};

}  // namespace orrindel
