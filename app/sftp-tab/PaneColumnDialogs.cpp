// The pane column's file operations and the dialogs that ask for them: the
// name and permission sheets, the delete question and the name-in-use
// notice (the drop question is asked here too, built in
// PaneColumnTransfers.cpp).
#include <app/sftp-tab/PaneColumn.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/ChmodSheet.hpp>
#include <app/sftp-panes/NameSheet.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPPaneView.hpp>
#include <app/sftp-tab/KeyNavConfirm.hpp>
#include <app/sftp-tab/PaneFileOperations.hpp>

#include <QTimer>

namespace orrindel {

namespace {

using Choice = KeyNavConfirm::Choice;

QString quoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

}  // namespace

// The coroutines in PaneFileOperations take this bundle by value, so they run on without reaching
// back into the column. Once the tab is gone the console is null, which PaneWork::log checks
// before it appends.
PaneWork PaneColumn::work() const {
    return PaneWork{model_, tab_ ? tab_->console() : nullptr, tab_, side_};
}

void PaneColumn::wireOperations(PaneViewCallbacks& callbacks) {
    callbacks.onTransfer = [this](const FileEntry& entry) { transferEntry(entry); };
    callbacks.onMkdir = [this] { showNameSheet(false); };
    callbacks.onMkfile = [this] { showNameSheet(true); };
    // The callback carries only the folder and the paths, so the keys held during the drop are
    // fetched from the view, where requestDropOnFolder needs them to tell a copy from a move.
    callbacks.onDropOnFolder = [this](const FileEntry& folder, const std::vector<std::string>& paths) {
        requestDropOnFolder(folder, paths, view_->dropModifiers());
    };
    callbacks.onDelete = [this](const FileEntry& entry) { deleteEntry(entry); };
    callbacks.onRename = [this](const FileEntry& entry, const std::string& name) { renameEntry(entry, name); };
    callbacks.onChmod = [this](const FileEntry& entry) { showPermissions(entry); };
    callbacks.onView = [this](const FileEntry& entry) { openInEditor(entry, true); };
    callbacks.onEdit = [this](const FileEntry& entry) { openInEditor(entry, false); };
}

void PaneColumn::showNameSheet(bool isFile) {
    changeDialogs([&] {
        activeSheet_ = isFile ? PaneSheet{PaneSheet::NewFile{}} : PaneSheet{PaneSheet::Mkdir{}};
    });
}

void PaneColumn::showPermissions(const FileEntry& entry) {
    changeDialogs([&] { activeSheet_ = PaneSheet{PaneSheet::Chmod{entry}}; });
}

void PaneColumn::renameEntry(const FileEntry& entry, const std::string& newName) {
    spawnOnGui(model_.get(), renameItem(work(), entry, newName));
}

// Asks no question: the entry goes straight to deleteOneItem. PaneAction::delete_ takes the other
// way, through deleteRequest_ and confirmDelete.
void PaneColumn::deleteEntry(const FileEntry& entry) { spawnOnGui(model_.get(), deleteOneItem(work(), entry)); }

void PaneColumn::openInEditor(const FileEntry& entry, bool readOnly) {
    // The namespace qualifier is needed: inside the class the member of the same name hides the
    // free function.
    orrindel::openInEditor(work(), callbacks_.openEditor, entry, readOnly);
}

void PaneColumn::openSelectionInEditor(bool readOnly) {
    orrindel::openSelectionInEditor(work(), callbacks_.openEditor, readOnly);
}

void PaneColumn::confirmDelete(std::vector<FileEntry> entries) {
    // Read before the delete starts, while the entries still have rows. If the first entry stands
    // at row 3, deleteItems puts the cursor back at index 3 of the refreshed list.
    const std::size_t index = deleteCursorIndex(*model_, entries);
    spawnOnGui(model_.get(), deleteItems(work(), std::move(entries), index));
}

// The open state is compared before and after the whole change, so a change that swaps one dialog
// for another does not give the keyboard back in between. Set or reset activeSheet_,
// deleteRequest_, nameConflict_ and dropConfirm_ only inside the function passed here, or the
// widgets on show no longer match them.
void PaneColumn::changeDialogs(const std::function<void()>& change) {
    const bool wasOpen = isDialogOpen();
    change();
    showDialogs();
    refresh();
    if (wasOpen && !isDialogOpen()) restoreFocusAfterDialogs();
}

void PaneColumn::showDialogs() {
    showSheet();
    showQuestion();
}

void PaneColumn::showSheet() {
    const QString wanted = activeSheet_ ? activeSheet_->identity() : QString();
    // A change that concerns only a question leaves the sheet's identity as it was, so the open
    // sheet stays, along with whatever was typed into it.
    if (sheet_ && sheetFor_ == wanted) return;
    if (sheet_) {
        // Taken away by the column: it closes without a commit.
        QDialog* old = sheet_.data();
        // Cleared before the old dialog is hidden, so that a finished signal from it would fail
        // the handler's sheet_ != sheet test. The disconnect then cuts the handler off altogether;
        // otherwise it could reset an activeSheet_ that already describes the next sheet.
        sheet_.clear();
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    sheetFor_ = wanted;
    if (!activeSheet_) return;

    QDialog* sheet = nullptr;
    if (const auto* chmod = std::get_if<PaneSheet::Chmod>(&activeSheet_->kind)) {
        // Copied because the commit function outlives this call, while the Chmod it came from is
        // destroyed as soon as activeSheet_ is reset.
        const FileEntry entry = chmod->entry;
        const PaneWork work = this->work();
        sheet = new ChmodSheet(
            entry.posixPermissions.value_or(0644),
            [work, entry](std::uint16_t mode) { spawnOnGui(work.model.get(), applyPermissions(work, mode, entry)); },
            theme_, this);
    } else {
        const bool isFile = std::holds_alternative<PaneSheet::NewFile>(activeSheet_->kind);
        const PaneWork work = this->work();
        // createItem may report a taken name long after the sheet has closed, so the column is
        // held weakly and the report is dropped if the column has gone.
        const QPointer<PaneColumn> self(this);
        NameInUse nameInUse = [self](const QString& name, bool file) {
            if (self) self->changeDialogs([&] { self->nameConflict_ = NameConflict{name, file}; });
        };
        sheet = new NameSheet(
            isFile ? QStringLiteral("New File") : QStringLiteral("New Folder"), QStringLiteral("Create"), QString(),
            [work, isFile, nameInUse](const QString& name) {
                spawnOnGui(work.model.get(), createItem(work, name.toStdString(), isFile, nameInUse));
            },
            theme_, this);
    }
    sheet_ = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Runs for a commit and for a cancel alike. sheet_ is cleared first, so that showSheet, called
    // through changeDialogs, finds no dialog to take down and leaves this one to delete itself on
    // close.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ != sheet) return;
        sheet_.clear();
        // Not every window system hands the activation back to the window.
        window()->activateWindow();
        changeDialogs([&] { activeSheet_.reset(); });
    });
    sheet->open();
}

void PaneColumn::showQuestion() {
    // The key of the question that should show; empty means none. A drop is keyed by its own id,
    // so a second drop, even on the same folder, replaces the question of the first.
    QString wanted;
    if (deleteRequest_)
        wanted = QStringLiteral("delete");
    else if (nameConflict_)
        wanted = QStringLiteral("name");
    else if (dropConfirm_)
        wanted = dropConfirm_->id.toString();
    if (question_ && questionFor_ == wanted) return;
    if (question_) {
        // A choice's action may be what removes it: it goes once that has returned.
        question_->hide();
        question_->deleteLater();
        question_.clear();
    }
    questionFor_ = wanted;
    if (wanted.isEmpty()) return;

    QString title;
    std::optional<QString> message;
    std::vector<Choice> choices;
    // An index into choices. Deleting starts on Cancel at 0, so that a hasty confirmation destroys
    // nothing; the other two questions start on their second choice at 1.
    std::int64_t defaultIndex = 0;
    if (deleteRequest_) {
        const std::vector<FileEntry>& entries = *deleteRequest_;
        title = entries.size() == 1 ? QStringLiteral("Delete") : QStringLiteral("Delete All");
        message = entries.size() == 1
                      ? QStringLiteral("Delete ") + quoted(QString::fromStdString(entries.front().name)) +
                            QStringLiteral("?")
                      : QStringLiteral("Delete %1 items?").arg(entries.size());
        choices.push_back(Choice{QUuid::createUuid(), QStringLiteral("Cancel"), Choice::Kind::cancel,
                                 [this] { changeDialogs([&] { deleteRequest_.reset(); }); }});
        choices.push_back(Choice{QUuid::createUuid(), QStringLiteral("Delete"), Choice::Kind::destructive, [this] {
                                     if (!deleteRequest_) return;
                                     // A copy, because confirmDelete consumes its list while
                                     // deleteRequest_ must stay set until changeDialogs resets it;
                                     // resetting it earlier would hide the closing from the
                                     // open-state comparison.
                                     std::vector<FileEntry> listed = *deleteRequest_;
                                     confirmDelete(std::move(listed));
                                     changeDialogs([&] { deleteRequest_.reset(); });
                                 }});
        defaultIndex = 0;
    } else if (nameConflict_) {
        title = QStringLiteral("Name already in use");
        message = quoted(nameConflict_->name) + QStringLiteral(" already exists here. Choose a different name.");
        choices.push_back(Choice{QUuid::createUuid(), QStringLiteral("Cancel"), Choice::Kind::cancel,
                                 [this] { changeDialogs([&] { nameConflict_.reset(); }); }});
        choices.push_back(Choice{QUuid::createUuid(), QStringLiteral("Rename"), Choice::Kind::normal, [this] {
                                     // Both steps happen in one change: the notice goes and a
                                     // sheet of the same kind opens, so a clash over a file name
                                     // leads back to New File and not to New Folder. No
                                     // dialog-free moment arises, so focus is not restored yet.
                                     changeDialogs([&] {
                                         if (!nameConflict_) return;
                                         const bool isFile = nameConflict_->isFile;
                                         nameConflict_.reset();
                                         activeSheet_ = isFile ? PaneSheet{PaneSheet::NewFile{}}
                                                               : PaneSheet{PaneSheet::Mkdir{}};
                                     });
                                 }});
        defaultIndex = 1;
    } else {
        // Safe to dereference: wanted was not empty and the two earlier cases are ruled out, which
        // leaves only a pending drop.
        const DropRequest& request = *dropConfirm_;
        const QString verb = request.move ? QStringLiteral("Move") : QStringLiteral("Copy");
        const std::size_t count = request.paths.size();
        title = verb + QStringLiteral(" into folder?");
        // One path gives "Copy 1 item into", three give "Copy 3 items into". The counts are filled
        // in before the folder's name is appended, so a name containing %1 is shown as it is.
        message = verb + QStringLiteral(" %1 item%2 into ").arg(count).arg(count == 1 ? QString() : QStringLiteral("s")) +
                  quoted(QString::fromStdString(request.folder.name)) + QStringLiteral("?\n") +
                  QString::fromStdString(request.folder.path);
        choices.push_back(Choice{QUuid::createUuid(), QStringLiteral("Cancel"), Choice::Kind::cancel,
                                 [this] { changeDialogs([&] { dropConfirm_.reset(); }); }});
        choices.push_back(Choice{QUuid::createUuid(), verb, Choice::Kind::normal, [this] {
                                     if (!dropConfirm_) return;
                                     // performDrop takes a reference, so it gets a copy that does
                                     // not depend on dropConfirm_ staying set.
                                     const DropRequest confirmed = *dropConfirm_;
                                     performDrop(confirmed);
                                     changeDialogs([&] { dropConfirm_.reset(); });
                                 }});
        defaultIndex = 1;
    }
    question_ = new KeyNavConfirm(std::move(title), std::move(message), std::move(choices), defaultIndex, theme_, this);
    question_->show();
}

void PaneColumn::restoreFocusAfterDialogs() {
    // After a folder drop this is the side the drag came from; otherwise it is the column's own.
    // The value is used once and reset, so a later dialog does not send the keyboard to the side
    // of an old drop.
    const SFTPTab::Side side = dropOriginSide_.value_or(side_);
    dropOriginSide_.reset();
    // Once the dialog has gone.
    QTimer::singleShot(0, this, [this, side] {
        if (tab_) tab_->activate(side);
    });
}

}  // namespace orrindel
