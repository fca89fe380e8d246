/*
 * Sorts key presses and focus changes into the three signals, and leaves ordinary editing to
 * QLineEdit.
 */
#include <app/main-window/SidebarRenameField.hpp>

#include <QFocusEvent>
#include <QKeyEvent>

namespace orrindel {

SidebarRenameField::SidebarRenameField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("sidebarRenameField"));
    setFrame(false);
    setPlaceholderText({});
    setAccessibleName(QStringLiteral("Name"));
}

void SidebarRenameField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return and Enter end here, so the base class does not see them and does not emit its own
        // returnPressed.
        event->accept();
        emit submitted();
        return;
    case Qt::Key_Escape:
        event->accept();
        emit cancelled();
        return;
    default: break;
    }
    QLineEdit::keyPressEvent(event);
    // A line edit passes on what it does not use (Up, Down, Page Up…).
    event->accept();
}

void SidebarRenameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // For these two reasons the base class still sees the event, but no signal goes out.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
    emit focusLost();
}

}  // namespace orrindel
