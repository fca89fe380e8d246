#pragma once

#include <app/main-window/ContentPane.hpp>
#include <app/main-window/SidebarMenus.hpp>
#include <app/main-window/SidebarRows.hpp>
#include <app/main-window/SidebarSheet.hpp>
#include <app/main-window/StatusBarText.hpp>
#include <app/main-window/ToolbarItems.hpp>
#include <app/main-window/WindowAlert.hpp>

#include <vault-store/VaultDatabase.hpp>
#include <vault-store/records/VaultRecords.hpp>

#include <asio/awaitable.hpp>

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orrindel {

class AppModel;
class EditorTab;
class FileRevealer;
class ForwardingService;
class SessionsModel;
class SFTPTab;
class ThemeManager;

// The application-level objects a main window works with; they outlive it.
struct MainWindowEnvironment {
    AppModel& app;
    SessionsModel& sessions;
    ForwardingService& forwarding;
    ThemeManager& theme;
    std::shared_ptr<FileRevealer> revealer;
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
    static constexpr std::chrono::milliseconds noticeDuration{4000};
    static inline const QString writeFailedNotice = QStringLiteral("Couldn't save the change.");

    // Reads the collapse sets; touches nothing else until windowShown().
    MainWindowModel(VaultDatabase database, MainWindowEnvironment environment, QObject* parent = nullptr);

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
    // set shows a field holding the text.
    const std::optional<std::string>& editingGroupID() const noexcept { return editingGroupID_; }
    const QString& editGroupText() const noexcept { return editGroupText_; }
    void setEditGroupText(const QString& text);
    void setEditingGroupID(std::optional<std::string> id);
    const std::optional<std::string>& editingHostID() const noexcept { return editingHostID_; }
    const QString& editHostText() const noexcept { return editHostText_; }
    void setEditHostText(const QString& text);
    void setEditingHostID(std::optional<std::string> id);

    // Deletions waiting for their confirmation.
    const std::optional<HostRecord>& pendingHostDelete() const noexcept { return pendingHostDelete_; }
    void setPendingHostDelete(std::optional<HostRecord> host);
    const std::optional<VaultRecord>& pendingVaultDelete() const noexcept { return pendingVaultDelete_; }
    void setPendingVaultDelete(std::optional<VaultRecord> vault);
    const std::optional<HostGroupRecord>& pendingGroupDelete() const noexcept { return pendingGroupDelete_; }
    void setPendingGroupDelete(std::optional<HostGroupRecord> group);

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

    // The message of the "Can't connect" alert.
    const std::optional<QString>& connectError() const noexcept { return connectError_; }
    void setConnectError(std::optional<QString> message);
    // The first waiting alert in alertOrder, if any.
    std::optional<WindowAlert> currentAlert() const;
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
    // The terminal connect flow for a host.
    void connectHost(const HostRecord& host);
    // A copy of the host beside it.
    void duplicateHost(const HostRecord& host);
    // Whether a host's file-browser tab can be opened from the sidebar.
    bool opensFileBrowserTabs() const { return false; }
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
    void renameChanged();
    void sheetChanged();
    void showSecurityChanged();
    void paneChanged();
    // The answer of showsWorkspace() may have changed.
    void workspaceChanged();
    void alertsChanged();
    void noticeChanged();
    void toolbarChanged();
    void statusChanged();

private:
    bool hasTerminalTabs() const;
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

    std::optional<QString> notice_;
    QTimer noticeTimer_;
};

}  // namespace orrindel
