#pragma once

#include <app/sftp-panes/PaneAction.hpp>

#include <file-transfer/FileEntry.hpp>

#include <QString>

#include <optional>
#include <string>

class QKeyEvent;

namespace orrindel {

class PaneModel;

// A key press as the pane's keyboard handling reads it: which of its keys,
// the four modifiers (Ctrl as command, Meta as control, Alt as option, see
// app/platform/Shortcuts) and the text the key typed.
struct PaneKeyEvent {
    enum class Key { down, up, return_, keypadEnter, tab, backtab, space, backspace, y, n, d, r, other };

    Key key = Key::other;
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
    QString text;

    static PaneKeyEvent from(const QKeyEvent& event);
};

// What a pane does with a key it takes.
struct PaneKeyCommand {
    enum class Kind {
        // Taken, nothing changes.
        nothing,
        // PaneModel::moveCursorBy(delta, extend), then the new row is scrolled into view.
        moveCursor,
        // Return on "..": no selection, anchor or cursor, then up.
        openParent,
        // Into the folder at `path`.
        openFolder,
        // The rename in place of `entry`.
        startRename,
        switchPane,
        // The row at `path` marked or unmarked.
        toggleMark,
        goUp,
        // `action` posted.
        action,
        // The cursor to the next name starting with `text`, scrolled into view.
        typeSelect,
    };

    Kind kind = Kind::nothing;
    int delta = 0;
    bool extend = false;
    std::string path;
    std::optional<FileEntry> entry;
    PaneAction action = PaneAction::copy;
    QString text;

    friend bool operator==(const PaneKeyCommand&, const PaneKeyCommand&) = default;
};

// The pane's key table: the command for `key` in `pane` as it is now, or
// none when the pane does not take the key (it goes on to the parent).
// Reads the pane, changes nothing.
std::optional<PaneKeyCommand> decidePaneKey(const PaneKeyEvent& key, const PaneModel& pane);

}  // namespace orrindel
