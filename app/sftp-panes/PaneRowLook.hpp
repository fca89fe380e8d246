#pragma once

#include <app/sftp-panes/PaneListRows.hpp>
#include <app/ui/Palette.hpp>

#include <QColor>
#include <QString>

#include <optional>

namespace orrindel {

class PaneModel;

// What one row of a pane's list shows, worked out from the pane and the
// theme as the row is painted; the painting only places it.
struct PaneRowLook {
    PaneListRows::Kind kind = PaneListRows::Kind::entry;
    // parent and entry rows: "arrow.turn.up.left", "folder" or "doc".
    QString symbol;
    QColor symbolColor;
    // ".." or the entry's name (not drawn while the row is under rename).
    QString name;
    QColor nameColor;
    bool underRename = false;
    // Entry rows: the lower-cased extension (empty for a folder), the size
    // ("—" for a folder) and the modification date.
    QString extension;
    QColor extensionColor;
    QString size;
    QString modified;
    QColor detailColor;
    // Drawn as selected (never while under rename): the background.
    bool selected = false;
    std::optional<QColor> background;
    // The keyboard cursor's outline lies over the row.
    bool outlined = false;
    // The empty-state line: every entry is hidden by the hidden-names filter
    // ("Only hidden items — click … to show") rather than none listed
    // ("Empty folder").
    bool onlyHidden = false;
};

// The look of `row` of `pane`'s list; isActive: the pane is the tab's
// active one.
PaneRowLook paneRowLook(const PaneListRows::Row& row, const PaneModel& pane, bool isActive, const Palette& palette);

// An entry's extension cell: empty for a folder, else the name's extension
// lower-cased.
QString extensionText(const FileEntry& entry);
// An entry's size cell: "—" for a folder, else its size for a person.
QString sizeText(const FileEntry& entry);

}  // namespace orrindel
