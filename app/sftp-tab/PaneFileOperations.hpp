#pragma once

#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPTab.hpp>

#include <file-transfer/FileEntry.hpp>

#include <asio/awaitable.hpp>

#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

class FileProvider;
class PaneModel;

// What a file operation of a pane column works with: the pane, its tab's
// console, the tab (held weakly, for making the side active) and the side.
// Never the column itself: columns are rebuilt on every tab switch, and an
// operation still finishes, writes its lines and re-lists the pane.
struct PaneWork {
    std::shared_ptr<PaneModel> model;
    std::shared_ptr<SFTPConsole> console;
    QPointer<SFTPTab> tab;
    SFTPTab::Side side = SFTPTab::Side::left;

    void log(const QString& line, SFTPConsole::Level level) const;
    // The side becomes the active one (active side, focus bump, cursor).
    void activatePane() const;
};

// Opens a file of a pane in an editor tab: provider, path, read-only, the
// way back to the file's folder.
using OpenEditor = std::function<void(std::shared_ptr<FileProvider>, std::string, bool, std::function<void()>)>;
// A create found its name taken: the typed name, and whether it was a file.
using NameInUse = std::function<void(const QString& name, bool isFile)>;

// A name an item may be given: not empty, not "." or "..", and without "/",
// NUL or a line break.
bool isUsableName(std::string_view name);

// The pane operations. Each runs on the GUI thread as its own task
// (spawnOnGui(work.model.get(), …)), captures the pane's provider when it
// starts, and ends quietly at a step where the pane has no provider any
// more. Their console lines name the items exactly as named, as plain text.

// A new folder or an empty new file named `name` in the pane's folder. A
// taken name (found before, or the reason the create failed) goes to
// `nameInUse` instead of a line; success re-lists the pane, puts the cursor
// on the new item when shown and makes the side active.
asio::awaitable<void> createItem(PaneWork work, std::string name, bool isFile, NameInUse nameInUse);
// Renames within the entry's folder; an entry that was selected stays the
// only selection under its new name.
asio::awaitable<void> renameItem(PaneWork work, FileEntry entry, std::string newName);
asio::awaitable<void> applyPermissions(PaneWork work, std::uint16_t mode, FileEntry entry);
// The confirmed delete: each entry in turn, a line per failure, one summary,
// a new listing, then the cursor on the row now at `cursorIndex`.
asio::awaitable<void> deleteItems(PaneWork work, std::vector<FileEntry> entries, std::size_t cursorIndex);
// One entry without a question; cursor and side untouched.
asio::awaitable<void> deleteOneItem(PaneWork work, FileEntry entry);
// Back from the editor: a new listing, then the file alone selected, then
// the side active.
asio::awaitable<void> returnToFile(PaneWork work, std::string path);

// Where the cursor goes after deleting `entries`: the row of the first of
// them in the pane's rows now, 0 when it is not shown.
std::size_t deleteCursorIndex(const PaneModel& pane, const std::vector<FileEntry>& entries);

// Opens one file in the editor, with the way back bound to it. Nothing
// without a provider.
void openInEditor(const PaneWork& work, const OpenEditor& openEditor, const FileEntry& entry, bool readOnly);
// Every file among the pane's selected entries, in row order; folders are
// left out.
void openSelectionInEditor(const PaneWork& work, const OpenEditor& openEditor, bool readOnly);

// The console lines of the operations.
namespace panelines {
QString createdFolder(const QString& name);
QString createdFile(const QString& name);
QString createFolderFailed(const QString& name);
QString createFileFailed(const QString& name);
QString renamed(const QString& from, const QString& to);
QString renameFailed(const QString& name);
QString permissionsSet(std::uint16_t mode, const QString& name);
QString permissionsFailed(const QString& name);
QString deletedCount(std::size_t count);
QString deletedOne(const QString& name);
QString deleteFailed(const QString& name, const QString& reason);
}  // namespace panelines

}  // namespace orrindel
