#pragma once

#include <QLineEdit>

namespace orrindel {

// The field a group or host row shows in place of its name while it is
// renamed: frameless, on the row's own background. Return submits, Escape
// cancels, and it tells when the keyboard focus has left it for another
// control (not for a menu of its own, nor when the window goes to the
// background). Keys it has no use for stay in it, so that the list behind
// it neither moves nor opens the row.
class SidebarRenameField final : public QLineEdit {
    Q_OBJECT
public:
    explicit SidebarRenameField(QWidget* parent = nullptr);

signals:
    void submitted();
    void cancelled();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace orrindel
