#pragma once

#include <app/main-window/ChipFace.hpp>
#include <app/main-window/ContentPane.hpp>
#include <app/main-window/MainWindowApp.hpp>
#include <app/main-window/SidebarDrag.hpp>
#include <app/main-window/SidebarMenus.hpp>
#include <app/main-window/SidebarRows.hpp>
#include <app/main-window/SidebarSheet.hpp>
#include <app/main-window/StatusBarText.hpp>
#include <app/main-window/StripModel.hpp>
#include <app/main-window/StripRef.hpp>
#include <app/main-window/ToolbarItems.hpp>
#include <app/main-window/WindowAlert.hpp>

#include <app/connecting/JumpChain.hpp>
#include <app/hosts-keys/HostTest.hpp>
#include <app/sftp-panes/LocalPane.hpp>
#include <app/sftp-panes/PaneConnect.hpp>
#include <app/sftp-tab/EditorTab.hpp>

#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/SSHAuth.hpp>
#include <vault-records/VaultRecords.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {

class BackgroundQueue;
class EditorTab;
class FileProvider;
class FileRevealer;
class ForwardingService;
class KeptEditorTabs;
class SessionsModel;
class SFTPTab;
struct SFTPTabCallbacks;
class ThemeManager;

// The application-level objects a main window works with; they outlive it.
struct MainWindowEnvironment {
    MainWindowApp app;
    SessionsModel& sessions;
    ForwardingService& forwarding;
    ThemeManager& theme;
    std::shared_ptr<FileRevealer> revealer;
    // Where unsaved editors wait while the vault is locked; none keeps none.
    std::shared_ptr<KeptEditorTabs> keptEditors = {};
};

// The state of one main window and its operations, without widgets. A new
// one is made at every unlock and dropped at the lock; terminal tabs and
// forwards belong to the application and outlive it.
//
// The five store lists change only through reload(), which every store
// write of the window (and of the sheets and panes it hosts) is followed by:
// the window never patches a list in place. Writes go through
// writeThenReload(). Everything runs on the GUI thread; every asynchronous
// continuation is owned by the model, so a window discarded by a lock never
// receives a late answer.
class MainWindowModel final : public QObject {
    Q_OBJECT
public:
    // Closes waiting for their confirmation. Each is made with a new id and
    // holds the tabs themselves.
    struct SFTPCloseRequest {
        QUuid id;
        std::shared_ptr<SFTPTab> tab;
        // Transfers queued or running when the close was asked for.
        int count = 0;
    };
    struct EditorCloseRequest {
        QUuid id;
        std::shared_ptr<EditorTab> tab;
    };
    struct BatchCloseRequest {
        QUuid id;
        // Every chip to close, in closing order.
        std::vector<StripRef> refs;
        // The editors among them with unsaved changes, in that order.
        std::vector<std::shared_ptr<EditorTab>> dirty;
        // Run once the whole list has closed: after "Discard All", and after
        // "Save All" when every save succeeded (quitting asks this way).
        std::function<void()> afterClosing = {};
    };

    static constexpr std::chrono::milliseconds noticeDuration{4000};
    static inline const QString writeFailedNotice = QStringLiteral("Couldn't save the change.");

    // Reads the collapse sets; touches nothing else until windowShown().
    MainWindowModel(VaultDatabase database, MainWindowEnvironment environment, QObject* parent = nullptr);
    ~MainWindowModel() override;

    const VaultDatabase& database() const noexcept { return database_; }
    const MainWindowEnvironment& environment() const noexcept { return env_; }

    // The store's contents, in the order the store returns its rows.
    const std::vector<VaultRecord>& vaults() const noexcept { return *lists_.vaults; }
    const std::vector<HostRecord>& hosts() const noexcept { return *lists_.hosts; }
    const std::vector<HostGroupRecord>& groups() const noexcept { return *lists_.groups; }
    const std::vector<IdentityRecord>& identities() const noexcept { return *lists_.identities; }
    const std::vector<KeyRecord>& keys() const noexcept { return *lists_.keys; }
    // The same lists, shared: a reload replaces them and never changes them.
    const SidebarLists& lists() const noexcept { return lists_; }

    // The sidebar's search text, exactly as typed.
    const QString& search() const noexcept { return search_; }
    void setSearch(const QString& text);

    // Identifiers of collapsed vault sections and groups: read from the
    // preferences when the window is built, written back whole at every
    // toggle. Identifiers of items that are gone stay.
    const QSet<QString>& collapsedVaults() const noexcept { return collapsedVaults_; }
    const QSet<QString>& collapsedGroups() const noexcept { return collapsedGroups_; }
    void toggleVaultCollapsed(const QString& vaultID);
    void toggleGroupCollapsed(const QString& groupID);

    // What the sidebar rows depend on besides the lists.
    SidebarViewState sidebarState() const;

    // The inline rename of a group or a host: the row whose identifier is
    // set shows a field holding the text. An edit starts with the text, then
    // the id; it ends with a commit (Return, or the field losing the focus)
    // or a cancel (Escape), which leave the text as it is.
    const std::optional<std::string>& editingGroupID() const noexcept { return editingGroupID_; }
    const QString& editGroupText() const noexcept { return editGroupText_; }
    void setEditGroupText(const QString& text);
    void setEditingGroupID(std::optional<std::string> id);
    const std::optional<std::string>& editingHostID() const noexcept { return editingHostID_; }
    const QString& editHostText() const noexcept { return editHostText_; }
    void setEditHostText(const QString& text);
    void setEditingHostID(std::optional<std::string> id);
    // Ends the edit and stores the text, trimmed of spaces and tabs, as the
    // record's name unless it is empty or the name it already has. Only the
    // name is written (the row is read again inside the write).
    void commitHostRename(const HostRecord& host);
    void commitGroupRename(const HostGroupRecord& group);
    // The field lost the focus: commits on the loaded record, or only ends
    // the edit when that record is not loaded (any more).
    void commitHostRenameOnFocusLoss();
    void commitGroupRenameOnFocusLoss();
    void cancelHostRename();
    void cancelGroupRename();

    // The sidebar row under a drag in progress, by its drop target's hover
    // id (SidebarDropTarget::hoverID).
    const std::optional<QString>& dropHoverID() const noexcept { return dropHoverID_; }
    void setDropHoverID(std::optional<QString> id);

    // Deletions waiting for their confirmation.
    const std::optional<HostRecord>& pendingHostDelete() const noexcept { return pendingHostDelete_; }
    void setPendingHostDelete(std::optional<HostRecord> host);
    const std::optional<VaultRecord>& pendingVaultDelete() const noexcept { return pendingVaultDelete_; }
    void setPendingVaultDelete(std::optional<VaultRecord> vault);
    const std::optional<HostGroupRecord>& pendingGroupDelete() const noexcept { return pendingGroupDelete_; }
    void setPendingGroupDelete(std::optional<HostGroupRecord> group);
    // The alerts' "Delete": deletes the pending record as it was when the
    // menu chose it (nothing when none waits). A group goes after every
    // group below it, each with its tombstone; its hosts stay, at their
    // vault's top level. A vault takes its hosts, groups and rules with it.
    void deleteHostTask();
    void deleteVaultTask();
    void deleteGroupTask();

    // The sheet being shown. A value with the identifier of the open sheet
    // keeps it; another replaces it; none closes it.
    const std::optional<SidebarSheet>& sheet() const noexcept { return sheet_; }
    void setSheet(std::optional<SidebarSheet> sheet);
    // The fingerprint sheet.
    bool showSecurity() const noexcept { return showSecurity_; }
    void setShowSecurity(bool shown);

    // What the detail column shows, and what is open in it.
    const ContentPane& pane() const noexcept { return pane_; }
    void setPane(const ContentPane& pane);
    const std::vector<ContentPane>& openManagers() const noexcept { return openManagers_; }
    void setOpenManagers(std::vector<ContentPane> managers);
    const std::vector<std::shared_ptr<SFTPTab>>& sftpTabs() const noexcept { return sftpTabs_; }
    void setSftpTabs(std::vector<std::shared_ptr<SFTPTab>> tabs);
    const std::vector<std::shared_ptr<EditorTab>>& editorTabs() const noexcept { return editorTabs_; }
    void setEditorTabs(std::vector<std::shared_ptr<EditorTab>> tabs);
    // A manager pane (keys, known hosts, forwarding) opened as a tab, once,
    // and shown.
    void openManagerPane(const ContentPane& pane);
    // Its tab closed; the terminal tabs show when it was the one shown.
    void closeManagerPane(const ContentPane& pane);
    // The title of a pane's tab chip.
    QString paneTitle(const ContentPane& pane) const;
    // The workspace while any terminal tab, manager pane, file-browser or
    // editor tab is open, whatever `pane` names; else the empty detail view.
    bool showsWorkspace() const;

    // The workspace: the tab strip, its chips, and closing tabs. The strip's
    // order follows the tabs that exist as soon as they change.
    //
    // For each editor tab, the pane that was shown when it was opened and
    // the action its opener gave for going back there.
    const QHash<QUuid, ContentPane>& editorOrigin() const noexcept { return editorOrigin_; }
    void setEditorOrigin(const QUuid& editor, std::optional<ContentPane> origin);
    bool hasEditorReturn(const QUuid& editor) const { return editorReturn_.contains(editor); }
    void setEditorReturn(const QUuid& editor, std::function<void()> action);
    // Whether a pane still exists: the terminal area always; a tab while it
    // is listed; a manager pane while it is open.
    bool isPaneOpen(const ContentPane& pane) const;
    // The identity of a file for reusing its editor: the provider's origin,
    // "|" and the path, nothing escaped.
    static QString editorKey(const FileProvider& provider, const std::string& path);
    // The first open editor of that file, or null.
    std::shared_ptr<EditorTab> existingEditorTab(const QString& key) const;
    // The tab views' open-editor action: shows the open editor of the file
    // (by editorKey) with the new return action, rebinding it to `provider`
    // when its own can't reach its server any more and this one can; else a
    // new editor, opened from the pane shown now.
    void openEditorTab(std::shared_ptr<FileProvider> provider, std::string path, bool readOnly,
                       std::function<void()> returnAction = {});
    // The editor's Back to dir: its origin when that is still open, then its
    // return action when it has saved once. The editor stays open.
    void returnFromEditor(const std::shared_ptr<EditorTab>& tab);
    // Whether an editor has an origin that is still open.
    bool canReturnFromEditor(const QUuid& editor) const;
    // Hands the editors with unsaved text to the application's holder; the
    // window is about to go.
    void keepUnsavedEditors();
    // A kept editor's way back to its server: a new file-browser tab, not
    // shown, whose right pane connects the stored host of the editor's
    // origin as a host's "SFTP" does (trust and login as for any connect),
    // then shows the file's folder; the tab becomes the editor's origin.
    // Fails with the reason when no host has that origin any more or the
    // connect fails (the tab then closes).
    asio::awaitable<EditorTab::Reconnection> reconnectEditor(std::weak_ptr<EditorTab> editor);
    // Whether a new local file-browser tab can be opened.
    bool opensLocalFileBrowserTabs() const { return true; }
    // A new file-browser tab with two empty panes, appended and shown; its
    // left pane opens the home folder (showLocalHome).
    void openLocalSFTPTab();
    // A host's "SFTP": a new file-browser tab, shown, whose left pane opens
    // the home folder and whose right pane connects to the host
    // (connectPane with connectRemoteSFTPPane, the log into the tab's
    // console).
    void openSFTPForHost(const HostRecord& host);
    // Outside a sandboxed installation: the tab's left pane shows "This
    // Computer" as connecting, then opens the user's home folder
    // (unconfined) and the left side becomes active. Sandboxed, both panes
    // keep their choosers. Returns at once.
    void showLocalHome(const std::shared_ptr<SFTPTab>& tab);
    // Connects a file pane to a stored SSH host with its saved login (a
    // stored key or a non-empty password; none is asked for): the jump
    // chain, the session chain with `log` on the target's session, the
    // connect (trust questions through the application's bridge), the SFTP
    // channel. Every step's line and every failure's reason goes to `log`
    // (any thread may call it); a failure answers none and leaves no
    // connection open. The provider is labelled with the host's label; its
    // origin is user@address:port, followed for each jump hop, from the
    // host's own jump host outward, by " via " and that hop's
    // user@address:port. Run it on the GUI thread; it never throws.
    asio::awaitable<PaneConnectAnswer> connectRemoteSFTPPane(HostRecord host,
                                                            std::function<void(const std::string&)> log);
    // A log for connectRemoteSFTPPane: each line goes, on the GUI thread and
    // in order, to the tab's console at level info while the tab exists.
    static std::function<void(const std::string&)> sftpConsoleLog(SFTPTab& tab);
    // What a file-browser tab's view gets from the window: `connect` through
    // connectRemoteSFTPPane with sftpConsoleLog(tab) (none once the window
    // is gone), and the sandbox test of the window's environment.
    SFTPTabCallbacks sftpTabCallbacks(SFTPTab& tab);
    // Where the sandbox variable is looked for (the process environment
    // unless set).
    void setEnvironmentProbe(EnvironmentProbe probe) { environmentProbe_ = std::move(probe); }
    bool runsSandboxed() const { return orrindel::runsSandboxed(environmentProbe_); }

    const StripModel& strip() const noexcept { return strip_; }
    std::vector<StripRef> liveStripRefs() const;
    // Reconciles the strip's order with the tabs that exist; the model does
    // it itself at every change of them.
    void syncStripOrder();
    // The order the chips are shown in: the pinned ones first.
    std::vector<StripRef> visibleStripOrder() const { return strip_.visibleStripOrder(); }
    void togglePin(const StripRef& ref);
    bool isUnpinned(const StripRef& ref) const { return strip_.isUnpinned(ref); }
    bool isUnpinnedOther(const StripRef& ref, const StripRef& target) const {
        return strip_.isUnpinnedOther(ref, target);
    }
    void moveStripRef(const StripRef& dragged, const StripRef& target);

    // The chip being dragged; cleared when a drag ends, wherever.
    const std::optional<StripRef>& draggingRef() const noexcept { return draggingRef_; }
    void setDraggingRef(std::optional<StripRef> ref);

    // Chips.
    bool showsFullChip(const StripRef& ref) const;
    bool isStripRefActive(const StripRef& ref) const;
    QString stripRefTitle(const StripRef& ref) const;
    QString stripRefIcon(const StripRef& ref) const;
    ChipFace chipFace(const StripRef& ref) const;
    ChipMenu chipMenu(const StripRef& ref) const;
    // Shows the chip's tab; a terminal's takes the keyboard.
    void selectStripRef(const StripRef& ref);
    // A chip's close button.
    void closeChip(const StripRef& ref);
    void performChipCommand(ChipCommand command, const StripRef& ref);

    // Renaming a terminal or file-browser chip: the chip of editingTabID
    // shows a field holding editTabText, with the keyboard while
    // renamingFocused.
    const std::optional<QUuid>& editingTabID() const noexcept { return editingTabID_; }
    const QString& editTabText() const noexcept { return editTabText_; }
    void setEditTabText(const QString& text);
    bool renamingFocused() const noexcept { return renamingFocused_; }
    void startTerminalRename(const QUuid& id);
    void startSFTPRename(const QUuid& id);
    // The terminal's title through the sessions model (spaces and tabs
    // trimmed, nothing left changes nothing).
    void commitTerminalRename();
    // The custom name, trimmed of spaces and tabs; none when nothing is left.
    void commitSFTPRename();
    void cancelTabRename();
    // Closes the field; the active terminal takes the keyboard back when
    // the terminal area is shown.
    void endTabRename();

    // Gives the keyboard to the active terminal tab's view, if any.
    void refocusActiveTerminal();

    // Closing. The requests close at once, or leave a request for its
    // confirmation: a file-browser tab with transfers queued or running, an
    // editor with unsaved changes, a list holding unsaved editors.
    void requestCloseSFTPTab(const std::shared_ptr<SFTPTab>& tab);
    void requestCloseEditorTab(const std::shared_ptr<EditorTab>& tab);
    void requestCloseStripRefs(const std::vector<StripRef>& refs);
    // Marks the tab closed, cancels its transfers, disconnects its sessions
    // in the background and removes it; the terminal area shows when it was
    // shown.
    void closeSFTPTab(const std::shared_ptr<SFTPTab>& tab);
    // Removes the editor and what was kept for it; when it was shown, its
    // origin shows again if it still exists (running its return action when
    // the editor has saved once), else the terminal area.
    void closeEditorTab(const std::shared_ptr<EditorTab>& tab);
    // Unpins the chip, then closes its tab without asking.
    void closeStripRef(const StripRef& ref);
    // The list a "Close Multiple Tabs" entry of ref's menu closes now.
    std::vector<StripRef> closeMultipleTabsList(CloseMultipleTabs which, const StripRef& ref) const;

    const std::optional<SFTPCloseRequest>& sftpCloseRequest() const noexcept { return sftpCloseRequest_; }
    void setSftpCloseRequest(std::optional<SFTPCloseRequest> request);
    const std::optional<EditorCloseRequest>& editorCloseRequest() const noexcept { return editorCloseRequest_; }
    void setEditorCloseRequest(std::optional<EditorCloseRequest> request);
    const std::optional<BatchCloseRequest>& batchClose() const noexcept { return batchClose_; }
    void setBatchClose(std::optional<BatchCloseRequest> request);
    // "Save All": clears the request at once, then saves its unsaved editors
    // one after another and closes its chips in order, keeping open every
    // editor whose save failed.
    void saveAllThenClose();
    // Quitting (the menu, the window's close button, the desktop session's
    // end): with editors holding unsaved changes, leaves an "Unsaved
    // changes" request for them whose closing runs `quit`, and answers true;
    // otherwise answers false and leaves `quit` to the caller.
    bool requestQuit(std::function<void()> quit);
    bool hasUnsavedEditors() const;

    // The message of the "Can't connect" alert.
    const std::optional<QString>& connectError() const noexcept { return connectError_; }
    void setConnectError(std::optional<QString> message);
    // The first waiting alert in alertOrder, if any; its buttons act on
    // this window.
    std::optional<WindowAlert> currentAlert();
    // Clears the state that raised the alert (the alert was closed).
    void dismissAlert(AlertKind kind);

    // The window is on screen. The first call loads the store, hands the
    // database to the forwarding service and starts following export
    // requests (the counter's current value is not one): each one puts the
    // export sheet in the place of any open sheet. Later calls do nothing.
    void windowShown();

    // Reads the five lists one after the other, each replaced as soon as its
    // own read returns (emptied when that read fails), then asks the
    // forwarding service to reconcile. Overlapping reloads are not merged:
    // each list ends with the read that returned last. Run it owned by the
    // model (startReload does).
    asio::awaitable<void> reload();
    void startReload();
    // A reload owned by the model, then afterReload.
    void reloadAndThen(std::function<void()> afterReload);
    // Hands the database to the forwarding service, then reconciles. Run it
    // owned by the model.
    asio::awaitable<void> startForwarding();

    // Every store write of the window: runs `write` (one store operation or a
    // short sequence; it must hold copies of what it needs, not the model),
    // then reloads. A failed write shows writeFailedNotice. The write runs
    // to its end even when the window is discarded meanwhile; the notice and
    // the reload then do not happen. afterReload, when given, runs once the
    // reload has finished, failed write or not.
    void writeThenReload(asio::awaitable<void> write, std::function<void()> afterReload = {});

    // A short note in the status bar that goes by itself after
    // noticeDuration; the panes the window hosts use it too.
    const std::optional<QString>& notice() const noexcept { return notice_; }
    void showNotice(const QString& text);

    // The toolbar's items for the current state; refreshToolbar re-reads
    // whether a fingerprint reader can be used and fingerprint unlock is on.
    std::vector<ToolbarItem> toolbarItems() const;
    void refreshToolbar();

    // Toolbar and menu actions.
    // A terminal tab titled "Local" on the local shell, after every other
    // tab and active; the detail column shows the terminal tabs.
    void newLocalTerminal();
    void requestNewHost();
    void openExportSheet();
    void openImportSheet();
    void openSecuritySheet();
    void showBackupsInFileManager();
    void lock();

    // Sidebar actions.
    // A group "New Group" at the top of the vault or in the parent, then its
    // rename. Neither the vault nor the parent is expanded for it.
    void createGroup(const std::string& vaultID, std::optional<std::string> parentID);
    // A host's double-click: its editor when it has a warning, else connect.
    void openHost(const HostRecord& host, const std::optional<QString>& warning);
    // The terminal connect flow for a host: its editor when its row shows
    // a warning; a telnet or local-shell tab at once; for an SSH host its
    // stored login (connectSSH), or the connect sheet when it has no usable
    // one. Keys are parsed off the GUI thread, so an SSH tab opens on a
    // later turn, or "Can't connect" tells why none does.
    void connectHost(const HostRecord& host);
    void connectSSH(const HostRecord& host);
    // The connect sheet's answer: a password login for this one connect,
    // exactly as typed; nothing is stored.
    void connectWithTypedPassword(const QString& username, const QString& password, const HostRecord& host);
    // Resolves the host's jump chain and opens its terminal tab.
    void startSSHSession(const HostRecord& host, const std::string& username, SSHAuth credential);
    // A verifier over the open vault's known hosts that asks through the
    // application's trust bridge.
    HostKeyVerifier makeVerifier() const;
    // The host editor's connection test: one connect with the input's login
    // through its jump host (no log, trust questions through the bridge),
    // always disconnected before the answer. `connectLimit` bounds the
    // connect (tests shorten it).
    asio::awaitable<HostTestResult> testConnection(HostTestInput input);
    void setTestConnectLimit(std::chrono::steady_clock::duration limit) { testConnectLimit_ = limit; }
    // Where stored keys are parsed (a worker thread of the window unless
    // set); it must outlive the model.
    void setKeyQueue(BackgroundQueue& queue) { keyQueue_ = &queue; }
    // A copy of the host beside it (HostDuplicate), then its rename.
    void duplicateHost(const HostRecord& host);
    // The "Move to Group" entries, and a drop of a host or group on a row:
    // through the store's group mover, then the reload.
    void moveHostTask(const HostRecord& host, const MoveDest& place);
    void moveGroupTask(const HostGroupRecord& group, const MoveDest& place);
    void performSidebarDrop(const SidebarDragItem& item, const SidebarDropTarget& target);
    // Whether a host's file-browser tab can be opened from the sidebar.
    bool opensFileBrowserTabs() const { return true; }
    // The entries of each menu run here, on a copy of the row's record.
    void perform(SidebarCommand command, const VaultRecord& vault);
    void perform(SidebarCommand command, const HostGroupRecord& group);
    void perform(SidebarCommand command, const HostRecord& host);

    // The status bar's parts.
    std::optional<ActiveTerminal> activeTerminal() const;
    StatusLeftPart statusLeft() const;
    QString autoLock() const;
    std::optional<QString> tunnels() const;

signals:
    void vaultsChanged();
    void hostsChanged();
    void groupsChanged();
    void identitiesChanged();
    void keysChanged();
    void searchChanged();
    void collapsedChanged();
    // An editing id changed.
    void renameChanged();
    void renameTextChanged();
    void dropHoverChanged();
    void sheetChanged();
    void showSecurityChanged();
    void paneChanged();
    // The answer of showsWorkspace() may have changed.
    void workspaceChanged();
    // The strip's order, pins or any chip's face may have changed.
    void stripChanged();
    // The chip rename: editingTabID, editTabText or renamingFocused.
    void tabRenameChanged();
    void alertsChanged();
    void noticeChanged();
    void toolbarChanged();
    void statusChanged();

private:
    // Parses the keys a connect to `host` needs (its own login's when
    // `withOwnLogin`, and its jump hosts') off the GUI thread, then hands
    // them with the lists they were picked from to `done`, unless the window
    // is gone by then.
    asio::awaitable<LoadedKeys> loadKeysInBackground(std::vector<KeyRecord> wanted);
    void withLoadedKeys(const HostRecord& host, bool withOwnLogin,
                        std::function<void(const SidebarLists&, const LoadedKeys&)> done);
    void openSSHTab(const HostRecord& host, const std::string& username, SSHAuth credential,
                    const SidebarLists& lists, const LoadedKeys& keys);
    bool hasTerminalTabs() const;
    // A new file-browser tab with two empty panes, appended; the shown pane
    // stays. appendNewSFTPTab shows it too.
    std::shared_ptr<SFTPTab> addSFTPTab();
    std::shared_ptr<SFTPTab> appendNewSFTPTab();
    void followTabs();
    void stripMayHaveChanged();
    std::optional<WindowAlert> closeAlert(AlertKind kind) const;
    void setEditingTab(std::optional<QUuid> id, const QString& text);
    std::shared_ptr<SFTPTab> sftpTab(const QUuid& id) const;
    std::shared_ptr<EditorTab> editorTab(const QUuid& id) const;
    asio::awaitable<void> saveAllThenCloseTask(BatchCloseRequest request);
    // Takes back the editors kept while the vault was locked.
    void takeKeptEditors();
    void takeExportRequest();
    void setNotice(std::optional<QString> text);
    asio::awaitable<void> reloadThen(std::function<void()> afterReload);

    VaultDatabase database_;
    MainWindowEnvironment env_;
    bool shown_ = false;

    SidebarLists lists_ = SidebarLists::empty();
    QString search_;
    QSet<QString> collapsedVaults_;
    QSet<QString> collapsedGroups_;
    std::optional<std::string> editingGroupID_;
    QString editGroupText_;
    std::optional<std::string> editingHostID_;
    QString editHostText_;
    std::optional<QString> dropHoverID_;
    std::optional<HostRecord> pendingHostDelete_;
    std::optional<VaultRecord> pendingVaultDelete_;
    std::optional<HostGroupRecord> pendingGroupDelete_;

    std::optional<SidebarSheet> sheet_;
    bool showSecurity_ = false;
    ContentPane pane_ = ContentPane::sessions();
    std::vector<ContentPane> openManagers_;
    std::vector<std::shared_ptr<SFTPTab>> sftpTabs_;
    std::vector<std::shared_ptr<EditorTab>> editorTabs_;
    std::optional<QString> connectError_;

    StripModel strip_;
    std::vector<StripRef> liveRefs_;
    std::optional<StripRef> draggingRef_;
    std::optional<QUuid> editingTabID_;
    QString editTabText_;
    bool renamingFocused_ = false;
    QHash<QUuid, ContentPane> editorOrigin_;
    QHash<QUuid, std::function<void()>> editorReturn_;
    std::optional<SFTPCloseRequest> sftpCloseRequest_;
    std::optional<EditorCloseRequest> editorCloseRequest_;
    std::optional<BatchCloseRequest> batchClose_;

    std::optional<QString> notice_;
    QTimer noticeTimer_;
    std::unique_ptr<BackgroundQueue> ownKeyQueue_;
    BackgroundQueue* keyQueue_ = nullptr;
    std::optional<std::chrono::steady_clock::duration> testConnectLimit_;
    EnvironmentProbe environmentProbe_;
};

}  // namespace orrindel
