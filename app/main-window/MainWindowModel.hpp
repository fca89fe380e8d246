#pragma once

#include <app/main-window/ContentPane.hpp>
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
    const std::vector<VaultRecord>& vaults() const noexcept { return vaults_; }
    const std::vector<HostRecord>& hosts() const noexcept { return hosts_; }
    const std::vector<HostGroupRecord>& groups() const noexcept { return groups_; }
    const std::vector<IdentityRecord>& identities() const noexcept { return identities_; }
    const std::vector<KeyRecord>& keys() const noexcept { return keys_; }

    // Identifiers of collapsed vault sections and groups, as stored when the
    // window was built.
    const QSet<QString>& collapsedVaults() const noexcept { return collapsedVaults_; }
    const QSet<QString>& collapsedGroups() const noexcept { return collapsedGroups_; }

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
    // Hands the database to the forwarding service, then reconciles. Run it
    // owned by the model.
    asio::awaitable<void> startForwarding();

    // Every store write of the window: runs `write` (one store operation or a
    // short sequence; it must hold copies of what it needs, not the model),
    // then reloads. A failed write shows writeFailedNotice. The write runs
    // to its end even when the window is discarded meanwhile; the notice and
    // the reload then do not happen.
    void writeThenReload(asio::awaitable<void> write);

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

    VaultDatabase database_;
    MainWindowEnvironment env_;
    bool shown_ = false;

    std::vector<VaultRecord> vaults_;
    std::vector<HostRecord> hosts_;
    std::vector<HostGroupRecord> groups_;
    std::vector<IdentityRecord> identities_;
    std::vector<KeyRecord> keys_;
    QSet<QString> collapsedVaults_;
    QSet<QString> collapsedGroups_;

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
