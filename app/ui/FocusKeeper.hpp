#pragma once

#include <QPointer>
#include <QWidget>

namespace orrindel {

// Keeps a screen's keyboard focus across a busy state. A disabled widget
// loses the focus and nothing gives it back; this remembers which widget of
// the screen had it when the screen turned busy and returns it when the busy
// state ends — to the fallback when that widget can no longer take it.
class FocusKeeper final {
public:
    explicit FocusKeeper(QWidget& screen) : screen_(screen) {}

    // Before the screen's widgets are disabled; again while busy does nothing.
    void begin();
    // After they are enabled again; does nothing unless busy.
    void end(QWidget* fallback);

private:
    QWidget& screen_;
    QPointer<QWidget> held_;
    bool busy_ = false;
};

}  // namespace orrindel
