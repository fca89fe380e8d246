#pragma once

#include <QKeySequence>

#include <QtGlobal>

class QKeyEvent;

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

// The four modifier keys the commands of file panes and the editor are
// described with, as held on this keyboard: command is Ctrl, control is
// Meta, option is Alt. The keypad flag is none of them.
struct CommandModifiers {
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
};
CommandModifiers paneCommandModifiers(Qt::KeyboardModifiers modifiers);

// The key a shortcut matches for `event`: the Qt key, except that a letter
// key giving no Latin letter (a Cyrillic or Greek layout) counts as the
// Latin letter at its place on a US keyboard, read from the platform's
// scan code (an XKB keycode), so that Ctrl+D stays Ctrl+D. Typed text is
// never matched this way.
int shortcutKey(const QKeyEvent& event);

}  // namespace orrindel
