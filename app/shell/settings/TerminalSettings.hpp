#pragma once

#include <QWidget>

class QSpinBox;

namespace orrindel {

class AppNotifications;
class Preferences;

// The terminals' scrollback lines; each change is stored first and then
// announced with terminalPrefsChanged.
class TerminalSettings final : public QWidget {
    Q_OBJECT
public:
    TerminalSettings(Preferences& preferences, AppNotifications& notifications, QWidget* parent = nullptr);

    QSpinBox* scrollbackStepper() const noexcept { return scrollback_; }

private:
    void storeScrollback(int lines);

    Preferences& preferences_;
    AppNotifications& notifications_;
    QSpinBox* scrollback_;
};

}  // namespace orrindel
