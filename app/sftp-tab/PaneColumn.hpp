#pragma once

#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/KeyNavConfirm.hpp>

#include <file-transfer/FileEntry.hpp>
#include <vault-records/VaultRecords.hpp>

#include <asio/awaitable.hpp>

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orrindel {

class ConnectionChooser;
class FileProvider;
class LocalFolderAccess;
class PaneModel;
class RemoteSFTPProvider;
class SFTPPaneView;
class SSHSession;
class ThemeManager;
class TransferEngine;
struct PaneViewCallbacks;
struct PaneWork;

// What the main window hands to a file-browser tab's view and on to both
// of its columns.
struct SFTPTabCallbacks {
    using Connected = std::optional<std::pair<std::shared_ptr<RemoteSFTPProvider>, std::shared_ptr<SSHSession>>>;
    // Connects a pane to a stored host for the tab; none when it failed.
    std::function<asio::awaitable<Connected>(HostRecord)> connect;
    // Opens a file of a pane in an editor tab: provider, path, read-only,
    // and the way back to the file's folder.
    std::function<void(std::shared_ptr<FileProvider>, std::string, bool, std::function<void()>)> openEditor;
    // Whether the installation is sandboxed; unset reads the process
    // environment.
    std::function<bool()> sandboxed;
};

// One side of a file-browser tab: the pane's list view joined to its pane
// model and to the tab. The column carries out what the list reports:
// navigation (asking for a folder grant when a confined local pane is left),
// activation, switching sides and posting pane actions. Posting never
// performs an action; the column that is the keyboard target does.
//
// A click anywhere in the column makes its side active when the button is
// released; the click still does whatever it did.
class PaneColumn final : public QWidget {
    Q_OBJECT
public:
    // The name or permission sheet on show.
    struct PaneSheet {
        struct Chmod {
            FileEntry entry;
        };
        struct Mkdir {};
        struct NewFile {};
        std::variant<Chmod, Mkdir, NewFile> kind;
        // "c" + path, "mkdir", "newfile".
        QString identity() const;
    };
    // A drop on a folder row waiting for confirmation.
    struct DropRequest {
        QUuid id;
        FileEntry folder;
        std::vector<std::string> paths;
        bool fromOther = false;
        bool move = false;
    };
    // The "Name already in use" notice.
    struct NameConflict {
        QString name;
        bool isFile = false;
    };

    PaneColumn(std::shared_ptr<PaneModel> model, std::shared_ptr<PaneModel> other, SFTPTab::Side side,
               std::shared_ptr<TransferEngine> engine, SFTPTab& tab, std::vector<HostRecord> sshHosts,
               SFTPTabCallbacks callbacks, std::shared_ptr<LocalFolderAccess> folderAccess, ThemeManager& theme,
               QWidget* parent = nullptr);
    ~PaneColumn() override;

    const std::shared_ptr<PaneModel>& model() const noexcept { return model_; }
    SFTPTab::Side side() const noexcept { return side_; }
    const std::vector<HostRecord>& sshHosts() const noexcept { return sshHosts_; }

    // A sheet, delete question, drop question or name notice is open.
    bool isDialogOpen() const;
    // This column is the keyboard target: its side is active, none of its
    // dialogs is open and the tab asks no file-exists question.
    bool isActive() const;
    // The pane's file system's label, else "Choose a folder".
    QString sideLabel() const;

    // Makes this side active: active side, focus bump, cursor.
    void activatePane();
    // Up; when the parent lies outside the granted folder, asks for a grant
    // there. Returns at once.
    void goUpWithGrant();
    // Opens a typed path; outside the granted folder, asks for a grant there.
    // Returns at once.
    void openPathWithGrant(const std::string& path);

    SFTPPaneView& paneView() const noexcept { return *view_; }
    // The overlay over the list while the pane has no file system.
    ConnectionChooser& chooser() const noexcept { return *chooser_; }

    // The column's dialogs (PaneColumnDialogs.cpp). At most one question
    // shows at a time, in the order delete, name in use, folder drop; the
    // sheet shows above the pane as a window-modal dialog.
    const std::optional<PaneSheet>& activeSheet() const noexcept { return activeSheet_; }
    const std::optional<std::vector<FileEntry>>& deleteRequest() const noexcept { return deleteRequest_; }
    const std::optional<DropRequest>& dropConfirm() const noexcept { return dropConfirm_; }
    const std::optional<NameConflict>& nameConflict() const noexcept { return nameConflict_; }
    QDialog* sheet() const noexcept { return sheet_; }
    KeyNavConfirm* question() const noexcept { return question_; }

    // The file operations inside the pane (PaneColumnDialogs.cpp); the work
    // itself is in PaneFileOperations.
    void showNameSheet(bool isFile);
    void showPermissions(const FileEntry& entry);
    void renameEntry(const FileEntry& entry, const std::string& newName);
    void deleteEntry(const FileEntry& entry);
    void openInEditor(const FileEntry& entry, bool readOnly);
    void openSelectionInEditor(bool readOnly);

    // Transfers and drops (PaneColumnTransfers.cpp).
    void performAction(PaneAction action);
    void transferSelection(bool move);
    void transferEntry(const FileEntry& entry);
    // A drop of texts on the pane outside the folder rows; Shift moves.
    bool dropOnPane(const std::vector<std::string>& paths, Qt::KeyboardModifiers modifiers);
    // A drop on a folder row: opens the drop question.
    void requestDropOnFolder(const FileEntry& folder, const std::vector<std::string>& paths,
                             Qt::KeyboardModifiers modifiers);
    void performDrop(const DropRequest& request);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    PaneWork work() const;
    void wireOperations(PaneViewCallbacks& callbacks);
    void handleActionRequest();
    // Each change of the dialog state goes through here: the dialogs shown
    // follow, and when the last one closes the keyboard goes back.
    void changeDialogs(const std::function<void()>& change);
    void showDialogs();
    void showSheet();
    void showQuestion();
    void restoreFocusAfterDialogs();
    void confirmDelete(std::vector<FileEntry> entries);
    void refresh();
    void watchClicks(QObject* object);

    std::shared_ptr<PaneModel> model_;
    std::shared_ptr<PaneModel> other_;
    SFTPTab::Side side_;
    std::shared_ptr<TransferEngine> engine_;
    QPointer<SFTPTab> tab_;
    std::vector<HostRecord> sshHosts_;
    SFTPTabCallbacks callbacks_;
    std::shared_ptr<LocalFolderAccess> folderAccess_;
    ThemeManager& theme_;
    SFTPPaneView* view_;
    ConnectionChooser* chooser_;

    std::optional<PaneSheet> activeSheet_;
    std::optional<std::vector<FileEntry>> deleteRequest_;
    std::optional<DropRequest> dropConfirm_;
    std::optional<NameConflict> nameConflict_;
    std::optional<SFTPTab::Side> dropOriginSide_;
    QPointer<QDialog> sheet_;
    // What the sheet on show is for: PaneSheet::identity.
    QString sheetFor_;
    QPointer<KeyNavConfirm> question_;
    // Which question is on show: "delete", "name", or the drop's id.
    QString questionFor_;
    // The release seen last: one that bubbles up to a parent counts once.
    ulong lastRelease_ = 0;
};

}  // namespace orrindel
