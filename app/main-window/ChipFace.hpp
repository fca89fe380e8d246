#pragma once

#include <QString>

#include <vector>

namespace orrindel {

// What one chip of the tab strip shows, decided by the window's model; the
// chip widget only draws it.
struct ChipFace {
    // Full chips show their title; pinned ones are compact (an icon, three
    // characters and a pin badge), unless renamed.
    enum class Form { full, compact };
    // A terminal's connection dot.
    enum class Dot { none, connected, idle };

    Form form = Form::full;
    // The chip's tab exists. A full chip whose tab is gone draws nothing
    // until the strip drops it.
    bool exists = true;
    bool active = false;
    // The whole title: the text of a full chip, the tooltip of a compact one.
    QString title;
    // The symbol; none on a full terminal chip, which shows its dot.
    QString icon;
    Dot dot = Dot::none;
    // The rename field stands in place of the title.
    bool renaming = false;
    // An editor's unsaved changes.
    bool unsaved = false;
    // A close button (full chips).
    bool closable = false;

    friend bool operator==(const ChipFace&, const ChipFace&) = default;
};

// The first three user-perceived characters of a title (a letter with its
// combining marks, an emoji sequence, each count once).
QString compactChipText(const QString& title);

// What a chip's context menu entries do.
enum class ChipCommand { rename, duplicate, togglePin, close, closeOthers, closeToTheLeft, closeToTheRight, closeAll };

struct ChipMenuEntry {
    enum class Kind { command, divider, submenu };

    Kind kind = Kind::command;
    QString text;
    ChipCommand command = ChipCommand::close;
    bool enabled = true;
    bool destructive = false;
    std::vector<ChipMenuEntry> submenu;

    friend bool operator==(const ChipMenuEntry&, const ChipMenuEntry&) = default;
};

using ChipMenu = std::vector<ChipMenuEntry>;

}  // namespace orrindel
