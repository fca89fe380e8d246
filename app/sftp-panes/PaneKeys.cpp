/*
 * Turns key presses into commands for a pane without carrying them out. PaneKeyEvent::from reduces
 * a Qt event to the pane's own key names, modifiers and text; decidePaneKey then matches that
 * against the pane's present state. Keys with a fixed meaning are tried first, then command
 * shortcuts, and last the typed text as a jump to a name. An empty result means the key is left to
 * others, while Kind::nothing takes it without effect.
 */
#include <app/sftp-panes/PaneKeys.hpp>

#include <app/platform/Shortcuts.hpp>
#include <app/sftp-panes/PaneModel.hpp>

#include <QKeyEvent>
#include <QTextBoundaryFinder>

namespace orrindel {

namespace {

using Key = PaneKeyEvent::Key;
using Kind = PaneKeyCommand::Kind;

// The value cursorPath() has while the cursor is on the parent row; it is not the path of an entry
// and must not be looked up as one.
const std::string parentRow = "..";

PaneKeyCommand command(Kind kind) {
    PaneKeyCommand made;
    made.kind = kind;
    return made;
}

PaneKeyCommand posted(PaneAction action) {
    PaneKeyCommand made = command(Kind::action);
    made.action = action;
    return made;
}

PaneKeyCommand cursorMove(int delta, bool extend) {
    PaneKeyCommand made = command(Kind::moveCursor);
    made.delta = delta;
    made.extend = extend;
    return made;
}

PaneKeyCommand onPath(Kind kind, const std::string& path) {
    PaneKeyCommand made = command(kind);
    made.path = path;
    return made;
}

// Return or keypad Enter without command: into a folder, renaming anything else.
std::optional<PaneKeyCommand> openCursorRow(const PaneModel& pane) {
    const auto& cursor = pane.cursorPath();
    // An empty optional compares unequal to the string, so this test may come before the check for
    // no cursor.
    if (cursor == parentRow) return command(Kind::openParent);
    if (!cursor) return std::nullopt;
    // The cursor's path may have no visible entry; the key is then not taken.
    const auto index = pane.visibleIndex(*cursor);
    if (!index) return std::nullopt;
    const FileEntry& entry = pane.visibleEntries()[*index];
    if (entry.isDirectory) return onPath(Kind::openFolder, entry.path);
    PaneKeyCommand rename = command(Kind::startRename);
    rename.entry = entry;
    return rename;
}

// A letter or a number jumps to a name; any other first character (control
// characters, punctuation, function keys) is not the pane's.
std::optional<PaneKeyCommand> typeToSelect(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // Takes the whole first grapheme, so that a letter followed by a combining accent is searched
    // for with its accent.
    const qsizetype end = graphemes.toNextBoundary();
    const QString first = text.left(end > 0 ? end : text.size());
    // Converting to UCS-4 joins a surrogate pair, so a letter outside the basic plane is judged as
    // one character.
    const char32_t codePoint = first.toUcs4().value(0);
    if (!QChar::isLetterOrNumber(codePoint)) return std::nullopt;
    PaneKeyCommand jump = command(Kind::typeSelect);
    jump.text = first;
    return jump;
}

}  // namespace

PaneKeyEvent PaneKeyEvent::from(const QKeyEvent& event) {
    PaneKeyEvent key;
    const CommandModifiers held = paneCommandModifiers(event.modifiers());
    key.shift = held.shift;
    key.control = held.control;
    key.option = held.option;
    key.command = held.command;
    key.text = event.text();
    // Only the key is reduced here; the modifiers and text above are kept for keys that become
    // Key::other too, as type-to-select needs them.
    switch (shortcutKey(event)) {
    case Qt::Key_Down: key.key = Key::down; break;
    case Qt::Key_Up: key.key = Key::up; break;
    case Qt::Key_Return: key.key = Key::return_; break;
    case Qt::Key_Enter: key.key = Key::keypadEnter; break;
    case Qt::Key_Tab: key.key = Key::tab; break;
    case Qt::Key_Backtab: key.key = Key::backtab; break;
    case Qt::Key_Space: key.key = Key::space; break;
    case Qt::Key_Backspace: key.key = Key::backspace; break;
    case Qt::Key_Y: key.key = Key::y; break;
    case Qt::Key_N: key.key = Key::n; break;
    case Qt::Key_D: key.key = Key::d; break;
    case Qt::Key_R: key.key = Key::r; break;
    default: key.key = Key::other; break;
    }
    return key;
}

std::optional<PaneKeyCommand> decidePaneKey(const PaneKeyEvent& key, const PaneModel& pane) {
    // The rename field has the keys.
    if (pane.renamingPath()) return std::nullopt;
    // These keys are settled before the general modifier test below, so Control or Option held
    // with an arrow does not stop the cursor.
    switch (key.key) {
    case Key::down: return cursorMove(1, key.shift);
    case Key::up: return cursorMove(-1, key.shift);
    // With command, either key edits: not every keyboard has a keypad.
    case Key::return_:
    case Key::keypadEnter: return key.command ? posted(PaneAction::edit) : openCursorRow(pane);
    case Key::tab:
    case Key::backtab: return command(Kind::switchPane);
    case Key::space: {
        const auto& cursor = pane.cursorPath();
        // The parent row cannot be marked, yet the key is taken so that it does not go on to the
        // parent widget.
        if (!cursor || *cursor == parentRow) return command(Kind::nothing);
        return onPath(Kind::toggleMark, *cursor);
    }
    case Key::backspace:
        if (key.command) return posted(PaneAction::delete_);
        return command(pane.path() == "/" ? Kind::nothing : Kind::goUp);
    default: break;
    }
    // Command+N without Shift leaves this switch and is then turned away by the modifier test, as
    // are command keys not listed.
    if (key.command) {
        switch (key.key) {
        case Key::y: return posted(PaneAction::view);
        case Key::n:
            if (key.shift) return posted(PaneAction::newFolder);
            break;
        case Key::d: return posted(key.shift ? PaneAction::move : PaneAction::copy);
        case Key::r: return posted(PaneAction::reset);
        default: break;
        }
    }
    // Shift is left out on purpose of the test: a capital letter still jumps to a name.
    if (key.command || key.control || key.option) return std::nullopt;
    return typeToSelect(key.text);
}

}  // namespace orrindel
