// The pane column's posted actions, its copies and moves to the other pane
// through the tab's queue, and the drops it takes.
#include <app/sftp-tab/PaneColumn.hpp>

#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/PathBytes.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-tab/PaneTransfers.hpp>

#include <file-transfer/TransferEngine.hpp>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>

namespace orrindel {

namespace {

bool shiftHeld(Qt::KeyboardModifiers modifiers) { return modifiers.testFlag(Qt::ShiftModifier); }

// One text per drop, never split: a name may hold a line break.
std::vector<std::string> droppedTexts(const QMimeData& data) { return {droppedPath(data)}; }

}  // namespace

// Only the column that is the keyboard target acts on a posted request; any other leaves it in
// place. While one of this column's dialogs is open isActive is false, so the request is not taken
// then either.
void PaneColumn::handleActionRequest() {
    if (!tab_ || !isActive()) return;
    const std::optional<SFTPTab::ActionRequest> request = tab_->actionRequest();
    if (!request) return;
    performAction(request->action);
    // The action may have closed the tab or led to a new request, so both are looked up again.
    // Comparing ids clears only the request just performed and keeps a newer one.
    if (tab_ && tab_->actionRequest() && tab_->actionRequest()->id == request->id) tab_->clearActionRequest();
}

void PaneColumn::performAction(PaneAction action) {
    switch (action) {
    case PaneAction::copy: transferSelection(false); break;
    case PaneAction::move: transferSelection(true); break;
    case PaneAction::delete_: {
        // The selection is captured now, so the question and the later delete concern these
        // entries even if the selection changes meanwhile. With nothing selected no question
        // opens.
        std::vector<FileEntry> entries = model_->selectedEntries();
        if (entries.empty()) break;
        changeDialogs([&] { deleteRequest_ = std::move(entries); });
        break;
    }
    case PaneAction::newFolder: showNameSheet(false); break;
    case PaneAction::reset: model_->reset(); break;
    case PaneAction::view: openSelectionInEditor(true); break;
    case PaneAction::edit: openSelectionInEditor(false); break;
    }
}

void PaneColumn::transferSelection(bool move) {
    const auto source = model_->provider();
    const auto dest = other_->provider();
    if (!source || !dest) return;
    const std::vector<FileEntry> entries = model_->selectedEntries();
    // all_of is true for an empty list, so this one test stops both an empty selection and one
    // made up of folders. One file among two folders passes.
    if (std::all_of(entries.begin(), entries.end(), [](const FileEntry& e) { return e.isDirectory; })) return;
    queuePlan(planTransfers(entries, source, dest, other_->path(), move), *engine_,
              tab_ ? tab_->console().get() : nullptr);
    activatePane();
}

// Copies a single file to the other pane's current folder; unlike transferSelection it has no move
// variant and does not activate the pane.
void PaneColumn::transferEntry(const FileEntry& entry) {
    const auto source = model_->provider();
    const auto dest = other_->provider();
    if (!source || !dest) return;
    FileEntry file = entry;
    // The list hands a file; the builder would leave a folder out.
    file.isDirectory = false;
    queuePlan(planTransfers({file}, source, dest, other_->path(), false), *engine_,
              tab_ ? tab_->console().get() : nullptr);
}

// The direction is the reverse of transferSelection: the other pane is the source and this pane's
// current folder the destination. The result is true even when a pane has no provider and nothing
// is queued.
bool PaneColumn::dropOnPane(const std::vector<std::string>& paths, Qt::KeyboardModifiers modifiers) {
    const bool move = shiftHeld(modifiers);
    const auto dest = model_->provider();
    const auto source = other_->provider();
    if (!source || !dest) return true;
    queuePlan(planTransfers(entriesForPaths(paths, other_->entries()), source, dest, model_->path(), move), *engine_,
              tab_ ? tab_->console().get() : nullptr);
    return true;
}

void PaneColumn::requestDropOnFolder(const FileEntry& folder, const std::vector<std::string>& paths,
                                     Qt::KeyboardModifiers modifiers) {
    // One path found among the other pane's entries is enough to count the drop as coming from
    // there.
    const bool fromOther = !entriesForPaths(paths, other_->entries()).empty();
    // Between panes Shift decides, so a plain drop copies. Within one pane the drop is a move
    // whether or not Shift is held.
    DropRequest request{QUuid::createUuid(), folder, paths, fromOther, fromOther ? shiftHeld(modifiers) : true};
    changeDialogs([&] {
        dropOriginSide_ = fromOther ? SFTPTab::opposite(side_) : side_;
        dropConfirm_ = std::move(request);
    });
}

void PaneColumn::performDrop(const DropRequest& request) {
    // For a drop within the pane, source and destination are the same provider and only the folder
    // differs. The paths are matched against the source pane's entries as they stand at
    // confirmation, not as they stood at the drop.
    const std::shared_ptr<PaneModel>& sourcePane = request.fromOther ? other_ : model_;
    const auto source = sourcePane->provider();
    const auto dest = model_->provider();
    if (!source || !dest) return;
    queuePlan(planTransfers(entriesForPaths(request.paths, sourcePane->entries()), source, dest, request.folder.path,
                            request.move),
              *engine_, tab_ ? tab_->console().get() : nullptr);
}

void PaneColumn::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Copy is announced even with Shift held; whether it becomes a move is settled in dropOnPane
    // from the event's modifiers.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PaneColumn::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PaneColumn::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    dropOnPane(droppedTexts(*event->mimeData()), event->modifiers());
    // The drag source is told of a copy even for a move. Reporting a move would invite it to
    // remove the original itself, while here the queued transfer handles that.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace orrindel
