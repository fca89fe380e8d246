#pragma once

#include <QKeySequence>

namespace orrindel {

// Where a command lives decides its modifier. Plain Ctrl belongs to the
// terminal (Ctrl+W, T, L, E, N are shell keys), so commands of the whole
// application and of the tab strip take Ctrl+Shift; inside file panes and the
// editor, Ctrl alone, as Linux users expect there (Ctrl+C, V, S).
enum class ShortcutScope { application, pane };

// The one mapping from a command key to its key sequence.
QKeySequence commandShortcut(Qt::Key key, ShortcutScope scope = ShortcutScope::application);

// Copy and paste inside a terminal: Ctrl+Shift+C and Ctrl+Shift+V, the Linux
// terminal habit (Ctrl+C and Ctrl+V go to the program). No application
// command uses them.
QKeySequence terminalCopyShortcut();
QKeySequence terminalPasteShortcut();

}  // namespace orrindel
