#include <app/platform/Shortcuts.hpp>

namespace orrindel {

QKeySequence commandShortcut(Qt::Key key, ShortcutScope scope) {
    const Qt::KeyboardModifiers modifiers =
        scope == ShortcutScope::application ? (Qt::ControlModifier | Qt::ShiftModifier) : Qt::ControlModifier;
    return QKeySequence(QKeyCombination(modifiers, key));
}

QKeySequence terminalCopyShortcut() {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C));
}

QKeySequence terminalPasteShortcut() {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V));
}

}  // namespace orrindel
