/*
 * Builds the pane's context menus as plain lists of entries and provides the QMenu that colours
 * destructive ones. The row menu depends on whether the entry is a folder and on whether it
 * belongs to a larger selection, and it ends with the background menu's entries. The drawing side
 * knows nothing of those lists: it goes by a property on each action.
 */
#include <app/sftp-panes/PaneMenus.hpp>

#include <QAction>
#include <QStyleOptionMenuItem>

namespace orrindel {

namespace {

PaneMenuEntry command(QString text, PaneMenuCommand command, bool destructive = false) {
    return PaneMenuEntry{PaneMenuEntry::Kind::command, std::move(text), command, destructive};
}

// The empty command equals PaneMenuCommand::open, the first enumerator, so a reader must check the
// kind before the command.
PaneMenuEntry divider() { return PaneMenuEntry{PaneMenuEntry::Kind::divider, {}, {}, false}; }

}  // namespace

bool isPartOfMultiSelection(const std::string& path, const std::set<std::string>& selection) {
    // A row selected alone does not count: with a and b selected, a gives true and c false.
    return selection.size() > 1 && selection.count(path) > 0;
}

PaneMenu paneRowMenu(const FileEntry& entry, const std::set<std::string>& selection) {
    // The leading space belongs to the suffix, so "Copy" becomes "Copy All" and stays unchanged
    // when the suffix is empty.
    const QString all = isPartOfMultiSelection(entry.path, selection) ? QStringLiteral(" All") : QString();
    PaneMenu menu;
    if (entry.isDirectory) {
        menu.push_back(command(QStringLiteral("Open"), PaneMenuCommand::open));
    } else {
        menu.push_back(command(QStringLiteral("View") + all, PaneMenuCommand::view));
        menu.push_back(command(QStringLiteral("Edit") + all, PaneMenuCommand::edit));
        menu.push_back(command(QStringLiteral("Copy") + all, PaneMenuCommand::copy));
        menu.push_back(command(QStringLiteral("Move") + all, PaneMenuCommand::move));
    }
    menu.push_back(command(QStringLiteral("Rename"), PaneMenuCommand::rename));
    menu.push_back(command(QStringLiteral("Permissions\u2026"), PaneMenuCommand::permissions));
    menu.push_back(divider());
    menu.push_back(command(QStringLiteral("Delete") + all, PaneMenuCommand::delete_, true));
    menu.push_back(divider());
    // The loop keeps the returned list alive while its entries are moved out; `entry` here hides
    // the parameter of that name.
    for (PaneMenuEntry& entry : paneBackgroundMenu()) menu.push_back(std::move(entry));
    return menu;
}

PaneMenu paneBackgroundMenu() {
    return {command(QStringLiteral("New File"), PaneMenuCommand::newFile),
            command(QStringLiteral("New Folder"), PaneMenuCommand::newFolder)};
}

PaneContextMenu::PaneContextMenu(const QColor& destructiveColor, QWidget* parent)
    : QMenu(parent), destructiveColor_(destructiveColor) {}

void PaneContextMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // An action without the property yields an invalid QVariant, which reads as false, so ordinary
    // entries keep their colours.
    if (action && action->property("destructive").toBool()) {
        // Set for three roles because styles differ in which one they draw menu text with.
        option->palette.setColor(QPalette::Text, destructiveColor_);
        option->palette.setColor(QPalette::WindowText, destructiveColor_);
        option->palette.setColor(QPalette::ButtonText, destructiveColor_);
    }
}

}  // namespace orrindel
