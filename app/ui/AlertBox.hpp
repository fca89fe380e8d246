#pragma once

#include <QString>

class QMessageBox;
class QPushButton;
class QWidget;

namespace orrindel {

// A window-modal question box over parent with its title in semibold and
// its message below, both plain text, the message wide enough not to wrap
// after every few words. The box keeps its focused button through a change
// of theme: Qt lays the button row out again on every change of style and
// the focus would fall to its first button, which may be the destructive
// one. Return presses the button the keyboard is on, as Space does, and the
// default button when the keyboard is on none. The caller adds the buttons,
// names the default and opens it.
QMessageBox* newAlertBox(QWidget* parent, const QString& title, const QString& message);

// An alert box that asks before something is dropped: a destructive button
// labelled `action`, then Cancel, the default and the Escape button. The
// caller connects `finished` and opens it.
struct DestructiveQuestion {
    QMessageBox* box = nullptr;
    QPushButton* action = nullptr;
    QPushButton* cancel = nullptr;
};
DestructiveQuestion newDestructiveQuestion(QWidget* parent, const QString& title, const QString& message,
                                           const QString& action);

}  // namespace orrindel
