#pragma once

#include <file-transfer/FileEntry.hpp>

#include <QMenu>
#include <QString>

#include <set>
#include <string>
#include <vector>

namespace orrindel {

// What an entry of a pane's context menu does; the pane list view carries
// it out for the row the menu was opened on.
enum class PaneMenuCommand { open, view, edit, copy, move, rename, permissions, delete_, newFile, newFolder };

// One entry of a pane's context menu, as data: worked out by the functions
// below and turned into widgets only when shown. Every entry is enabled.
struct PaneMenuEntry {
    enum class Kind { command, divider };

    Kind kind = Kind::command;
    QString text;  // as shown, before any escaping for the menu
    PaneMenuCommand command{};
    bool destructive = false;

    bool operator==(const PaneMenuEntry&) const = default;
};

using PaneMenu = std::vector<PaneMenuEntry>;

// Whether `path` is selected together with at least one other row: then the
// menu's actions apply to the whole selection.
bool isPartOfMultiSelection(const std::string& path, const std::set<std::string>& selection);

// The menu of an entry's row. A folder: "Open", "Rename", "Permissions…",
// divider, "Delete", divider, "New File", "New Folder". Anything else:
// "View", "Edit", "Copy", "Move", "Rename", "Permissions…", divider,
// "Delete", divider, "New File", "New Folder". "View" to "Move" and
// "Delete" read "… All" while the entry is part of a multi-selection.
PaneMenu paneRowMenu(const FileEntry& entry, const std::set<std::string>& selection);

// The menu of the list area and of the ".." row: "New File", "New Folder".
PaneMenu paneBackgroundMenu();

// A menu that draws the entries whose action carries the property
// "destructive" in `destructiveColor`.
class PaneContextMenu final : public QMenu {
    Q_OBJECT
public:
    PaneContextMenu(const QColor& destructiveColor, QWidget* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    QColor destructiveColor_;
};

}  // namespace orrindel
