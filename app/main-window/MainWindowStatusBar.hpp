#pragma once

#include <QStatusBar>

class QLabel;

namespace orrindel {

class MainWindowModel;
class ThemeManager;
class StatusDot;

// The strip along the bottom of the main window: on the left the active
// terminal tab's state, or the store's host and key counts (a notice of the
// window takes their place while it lasts); on the right the active tunnels
// (only while there are any) and the auto-lock countdown. It has no controls.
class MainWindowStatusBar final : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int height = 26;

    MainWindowStatusBar(MainWindowModel& model, ThemeManager& theme, QWidget* parent = nullptr);

    QLabel* leftText() const noexcept { return left_; }
    QLabel* noticeText() const noexcept { return notice_; }
    QLabel* tunnelText() const noexcept { return tunnels_; }
    QLabel* autoLockText() const noexcept { return autoLock_; }

private:
    void refresh();
    void paintSymbols();

    MainWindowModel& model_;
    ThemeManager& theme_;
    StatusDot* dot_;
    QLabel* left_;
    QLabel* notice_;
    QLabel* tunnelSymbol_;
    QLabel* tunnels_;
    QLabel* tunnelSeparator_;
    QLabel* lockSymbol_;
    QLabel* autoLock_;
};

}  // namespace orrindel
