#include <app/platform/Shortcuts.hpp>

namespace orrindel {

QKeySequence commandShortcut(Qt::Key key, ShortcutScope scope) {
    const Qt::KeyboardModifiers modifiers =
        scope == ShortcutScope::application ? (Qt::ControlModifier | Qt::ShiftModifier) : Qt::ControlModifier;
    return QKeySequence(QKeyCombination(modifiers, key));
}

}  // namespace orrindel
