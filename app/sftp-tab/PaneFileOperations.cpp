/*
 * Carries out the changes a pane asks for on its file provider: creating, renaming, setting
 * permissions and deleting, plus opening files in an editor and coming back from it. The
 * coroutines take their PaneWork and arguments by value, because the pane may change or its view
 * may go while they wait. A typical run checks the provider, awaits the operation, logs the
 * outcome to the console, refreshes the model and only then places the cursor or selection, since
 * rows are looked up in the new listing. Provider errors from the operations are caught and end as
 * log lines or, for a taken name, as a call to nameInUse.
 */
#include <app/sftp-tab/PaneFileOperations.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/PaneModel.hpp>

#include <file-transfer/FileProvider.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/TransferLogLines.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace orrindel {

namespace {

using Level = SFTPConsole::Level;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Whether `folder` now lists an item named `name`, a dangling link
// included (which an existence check that follows links misses).
asio::awaitable<bool> listsName(std::shared_ptr<FileProvider> provider, std::string folder, std::string name) {
    std::vector<FileEntry> entries;
    // A listing that fails counts as "not found", so createItem then logs a plain failure and does
    // not blame the name.
    try {
        entries = co_await provider->list(std::move(folder));
    } catch (...) {
        co_return false;
    }
    co_return std::any_of(entries.begin(), entries.end(), [&](const FileEntry& e) { return e.name == name; });
}

// Null when no visible row has the name. The pointer leads into the model's own rows, so use it
// before anything that may replace them, such as the next refresh.
const FileEntry* firstNamed(const PaneModel& pane, const std::string& name) {
    const auto& rows = pane.visibleEntries();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const FileEntry& e) { return e.name == name; });
    return found == rows.end() ? nullptr : &*found;
}

}  // namespace

namespace panelines {
QString createdFolder(const QString& name) { return QStringLiteral("Created folder ") + name; }
QString createdFile(const QString& name) { return QStringLiteral("Created file ") + name; }
QString createFolderFailed(const QString& name) { return QStringLiteral("Create folder failed: ") + name; }
QString createFileFailed(const QString& name) { return QStringLiteral("Create file failed: ") + name; }
QString renamed(const QString& from, const QString& to) {
    return QStringLiteral("Renamed ") + from + QStringLiteral(" \u2192 ") + to;
}
QString renameFailed(const QString& name) { return QStringLiteral("Rename failed: ") + name; }
// At least three octal digits: 0644 shows as 644, 07 as 007, and 04755 keeps all four.
QString permissionsSet(std::uint16_t mode, const QString& name) {
    // The name is appended, never formatted.
    return QString::asprintf("Set permissions %03o on ", static_cast<unsigned>(mode)) + name;
}
QString permissionsFailed(const QString& name) { return QStringLiteral("Set permissions failed: ") + name; }
QString deletedCount(std::size_t count) {
    return QStringLiteral("Deleted %1 item%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}
QString deletedOne(const QString& name) { return QStringLiteral("Deleted ") + name; }
QString deleteFailed(const QString& name, const QString& reason) {
    return QStringLiteral("Delete failed: ") + name + QStringLiteral(" \u2014 ") + reason;
}
}  // namespace panelines

void PaneWork::log(const QString& line, SFTPConsole::Level level) const {
    if (console) console->append(line, level);
}

void PaneWork::activatePane() const {
    if (tab) tab->activate(side);
}

// Refuses names that would point elsewhere or break a line in the log. The test looks for byte
// sequences, so a name such as "..a" passes while "a/b" does not.
bool isUsableName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The NUL needs its explicit length of 1: built from the bare literal the view would be empty,
    // and an empty view is found in every name.
    for (const std::string_view forbidden : {std::string_view("/"), std::string_view("\0", 1), std::string_view("\n"),
                                             std::string_view("\r"), std::string_view("\u0085"),
                                             std::string_view("\u2028"), std::string_view("\u2029")}) {
        if (name.find(forbidden) != std::string_view::npos) return false;
    }
    return true;
}

asio::awaitable<void> createItem(PaneWork work, std::string name, bool isFile, NameInUse nameInUse) {
    const QString shown = qt(name);
    const QString failure = isFile ? panelines::createFileFailed(shown) : panelines::createFolderFailed(shown);
    if (!isUsableName(name)) {
        work.log(failure, Level::error);
        co_return;
    }
    // The provider, folder and target are fixed before the first wait, so moving the pane to
    // another folder meanwhile does not change where the item is created.
    const std::shared_ptr<FileProvider> provider = work.model->provider();
    if (!provider) co_return;
    const std::string folder = work.model->path();
    const std::string target = joinPath(folder, name);

    bool taken = false;
    try {
        taken = co_await provider->exists(target);
    } catch (...) {
        // A failed check is no answer: the create is tried.
    }
    if (taken) {
        if (nameInUse) nameInUse(shown, isFile);
        co_return;
    }
    // The pane may have lost its file system while the check ran; then nothing is created and
    // nothing is logged.
    if (!work.model->provider()) co_return;

    // A flag carries the failure out of the handler because co_await is not allowed inside a catch
    // block, and the follow-up listing has to be awaited.
    bool failed = false;
    try {
        if (isFile)
            co_await provider->createFile(target);
        else
            co_await provider->makeDirectory(target);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // Taken meanwhile, or by something the check does not see (a link to nowhere).
        const bool takenNow = co_await listsName(provider, folder, name);
        if (takenNow) {
            if (nameInUse) nameInUse(shown, isFile);
        } else {
            work.log(failure, Level::error);
        }
        co_return;
    }
    if (isFile)
        work.log(panelines::createdFile(shown), Level::success);
    else
        work.log(panelines::createdFolder(shown), Level::info);
    // The new item has no row until the refresh is done. If it is still not visible afterwards,
    // the cursor stays where the refresh left it.
    co_await work.model->refresh();
    if (const FileEntry* made = firstNamed(*work.model, name)) work.model->placeCursorAt(made->path);
    work.activatePane();
}

asio::awaitable<void> renameItem(PaneWork work, FileEntry entry, std::string newName) {
    const QString oldShown = qt(entry.name);
    if (!isUsableName(newName)) {
        work.log(panelines::renameFailed(oldShown), Level::error);
        co_return;
    }
    const std::shared_ptr<FileProvider> provider = work.model->provider();
    if (!provider) co_return;
    // Built from the entry's own parent, not the pane's current path, so the item stays in its
    // folder: /srv/a.txt renamed to b.txt becomes /srv/b.txt.
    const std::string target = joinPath(parentPath(entry.path), newName);
    // Asked before the rename, while the selection can still hold the old path; after the refresh
    // that path no longer names a row.
    const bool wasSelected = work.model->selection().contains(entry.path);

    bool failed = false;
    try {
        co_await provider->rename(entry.path, target);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        work.log(panelines::renameFailed(oldShown), Level::error);
        co_return;
    }
    work.log(panelines::renamed(oldShown, qt(newName)), Level::info);
    co_await work.model->refresh();
    const FileEntry* renamed = firstNamed(*work.model, newName);
    if (!renamed) co_return;
    // Copied because the row belongs to the model that the next calls change.
    const std::string path = renamed->path;
    work.model->placeCursorAt(path);
    // An item that was selected becomes the sole selection under its new path, with the anchor
    // moved along so that range selection does not start from the old one. An unselected item gets
    // only the cursor.
    if (wasSelected) {
        work.model->setSelection({path});
        work.model->setAnchorPath(path);
    }
}

asio::awaitable<void> applyPermissions(PaneWork work, std::uint16_t mode, FileEntry entry) {
    const std::shared_ptr<FileProvider> provider = work.model->provider();
    if (!provider) co_return;
    bool failed = false;
    try {
        co_await provider->setPermissions(entry.path, mode);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        work.log(panelines::permissionsFailed(qt(entry.name)), Level::error);
        co_return;
    }
    work.log(panelines::permissionsSet(mode, qt(entry.name)), Level::info);
    co_await work.model->refresh();
}

// Deletes one entry after another, and a failure does not stop the rest: with three entries of
// which the second fails, the log gets one error line and then "Deleted 2 items".
asio::awaitable<void> deleteItems(PaneWork work, std::vector<FileEntry> entries, std::size_t cursorIndex) {
    const std::shared_ptr<FileProvider> provider = work.model->provider();
    std::size_t count = 0;
    for (const FileEntry& entry : entries) {
        // Back at the chooser meanwhile: the entry is not the pane's to delete.
        if (!provider || !work.model->provider()) continue;
        std::exception_ptr failure;
        try {
            co_await provider->deleteEntry(entry);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            work.log(panelines::deleteFailed(qt(entry.name), qt(transferlines::describe(failure))), Level::error);
        else
            ++count;
    }
    if (count > 0) work.log(panelines::deletedCount(count), Level::info);
    // Runs even if nothing was deleted. The order matters: cursorIndex is meant for the refreshed
    // rows, and clearing after moving would take the cursor away again.
    co_await work.model->refresh();
    work.model->clearSelectionAndCursor();
    work.model->moveCursorToIndex(cursorIndex);
    work.activatePane();
}

// Unlike deleteItems this leaves the selection, cursor and active side alone, and a failure ends
// it without a refresh.
asio::awaitable<void> deleteOneItem(PaneWork work, FileEntry entry) {
    const std::shared_ptr<FileProvider> provider = work.model->provider();
    if (!provider) co_return;
    std::exception_ptr failure;
    try {
        co_await provider->deleteEntry(entry);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        work.log(panelines::deleteFailed(qt(entry.name), qt(transferlines::describe(failure))), Level::error);
        co_return;
    }
    work.log(panelines::deletedOne(qt(entry.name)), Level::info);
    co_await work.model->refresh();
}

asio::awaitable<void> returnToFile(PaneWork work, std::string path) {
    co_await work.model->refresh();
    work.model->selectOnly(path);
    work.activatePane();
}

std::size_t deleteCursorIndex(const PaneModel& pane, const std::vector<FileEntry>& entries) {
    // Guards front(), which must not be called on an empty list. An entry with no visible row also
    // gives 0, the top of the list.
    if (entries.empty()) return 0;
    return pane.visibleIndex(entries.front().path).value_or(0);
}

void openInEditor(const PaneWork& work, const OpenEditor& openEditor, const FileEntry& entry, bool readOnly) {
    const std::shared_ptr<FileProvider> provider = work.model->provider();
    if (!provider || !openEditor) return;
    // The editor may call this much later, so it holds its own copies of the bundle and the path
    // and no reference to the arguments.
    std::function<void()> back = [work, path = entry.path] { spawnOnGui(work.model.get(), returnToFile(work, path)); };
    openEditor(provider, entry.path, readOnly, std::move(back));
}

void openSelectionInEditor(const PaneWork& work, const OpenEditor& openEditor, bool readOnly) {
    if (!work.model->provider()) return;
    // Each selected file gets its own openEditor call; folders in the selection are passed over
    // without a message.
    for (const FileEntry& entry : work.model->selectedEntries()) {
        if (!entry.isDirectory) openInEditor(work, openEditor, entry, readOnly);
    }
}

}  // namespace orrindel
