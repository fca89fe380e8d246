/*
 * Holds the state behind the main window and turns commands into sheets, connections and database
 * writes. Setters store a value and emit the signal on which the views read it again. Edits of
 * stored records go through writeThenReload, which runs the write and then fetches the tables
 * again, so the lists show what the database holds and not what the edit meant to store. An SSH
 * connect goes from the warning check to the login, then loads keys in the background, resolves
 * the jump hosts and opens a tab. Work that waits keeps its own copy of the shared lists, as a
 * reload may replace them meanwhile.
 */
#include <app/main-window/MainWindowModel.hpp>

#include <app/connecting/HostKeyPromptBridge.hpp>
#include <app/connecting/SessionChain.hpp>
#include <app/forwarding/ForwardingService.hpp>
#include <app/main-window/DeleteAlerts.hpp>
#include <app/main-window/GroupTree.hpp>
#include <app/main-window/HostDuplicate.hpp>
#include <app/main-window/HostWarning.hpp>
#include <app/main-window/SidebarWrites.hpp>
#include <app/platform/BackgroundQueue.hpp>
#include <app/platform/FileRevealer.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Preferences.hpp>
#include <app/platform/StoreReads.hpp>
#include <app/platform/TrimmedName.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/ui/PasswordBytes.hpp>

#include <SSHEngine/OneShot.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/VaultStoreKnownHostStore.hpp>
#include <VaultCore/BiometricAuthenticator.hpp>
#include <VaultCore/Uuid.hpp>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <QPointer>

#include <algorithm>

#include <utility>

namespace orrindel {

namespace {

QSet<QString> setOf(const QStringList& ids) { return QSet<QString>(ids.begin(), ids.end()); }

QStringList listOf(const QSet<QString>& ids) { return QStringList(ids.begin(), ids.end()); }

// Inserts id into ids, or takes it out when it is there.
void flip(QSet<QString>& ids, const QString& id) {
    // QSet::remove returns false for an id that was not there, so only an absent id is inserted.
    if (!ids.remove(id)) ids.insert(id);
}

// The rows cannot change once shared. A task that copied the pointer goes on reading the list it
// started with while a reload puts a new one in its place.
template <class R>
std::shared_ptr<const std::vector<R>> shared(std::vector<R> rows) {
    return std::make_shared<const std::vector<R>>(std::move(rows));
}

// Every row of one table; none when the read fails, whatever was there before.
template <VaultEntityRecord R>
asio::awaitable<std::vector<R>> fetchAllOrNothing(VaultDatabase database) {
    std::optional<std::vector<R>> rows = co_await fetchAllRows<R>(std::move(database));
    co_return rows ? std::move(*rows) : std::vector<R>{};
}

// Not owned by the window: the write itself runs to its end whatever
// happens to the window; only what follows needs the window.
asio::awaitable<void> writeThenReloadTask(asio::awaitable<void> write, QPointer<MainWindowModel> window,
                                          std::function<void()> afterReload) {
    bool failed = false;
    try {
        co_await std::move(write);
    } catch (...) {
        // The failure is only noted, so that the reload below still runs and the lists show what
        // is really stored.
        failed = true;
    }
    if (!window) co_return;
    if (failed) window->showNotice(MainWindowModel::writeFailedNotice);
    // Both branches fetch the tables once; the callback only adds a step after that fetch.
    if (afterReload) {
        window->reloadAndThen(std::move(afterReload));
    } else {
        window->startReload();
    }
}

// The parameters are taken by value and live in the coroutine's frame, so the insert does not
// depend on the locals of createGroup, which end before it is done.
asio::awaitable<void> insertGroup(VaultDatabase database, HostGroupRecord group) {
    co_await database.repository<HostGroupRecord>().insert(std::move(group), asio::use_awaitable);
}

}  // namespace

// Wires the signals and takes in the editors kept over a lock. The tables are not read here: the
// first reload waits for windowShown.
MainWindowModel::MainWindowModel(VaultDatabase database, MainWindowEnvironment environment, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      env_(std::move(environment)),
      collapsedVaults_(setOf(env_.app.preferences->collapsedVaults())),
      collapsedGroups_(setOf(env_.app.preferences->collapsedGroups())) {
    noticeTimer_.setSingleShot(true);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] { setNotice(std::nullopt); });

    // The toolbar depends on whether there is a vault and on the fingerprint unlock setting, so a
    // change of either leads to toolbarChanged.
    connect(this, &MainWindowModel::vaultsChanged, this, &MainWindowModel::toolbarChanged);
    env_.app.fingerprintUnlockChanged(*this, [this] { emit toolbarChanged(); });

    // The status line draws on the host and key counts, the active terminal and whether it is
    // connected, the tunnel count and the time until the auto-lock. A new input to it needs a
    // connection here too, or the line goes stale.
    connect(this, &MainWindowModel::hostsChanged, this, &MainWindowModel::statusChanged);
    connect(this, &MainWindowModel::keysChanged, this, &MainWindowModel::statusChanged);
    connect(&env_.sessions, &SessionsModel::activeTabIDChanged, this, &MainWindowModel::statusChanged);
    connect(&env_.sessions, &SessionsModel::tabsChanged, this, &MainWindowModel::statusChanged);
    connect(&env_.sessions, &SessionsModel::tabConnectedChanged, this, &MainWindowModel::statusChanged);
    // Terminal tabs also decide whether the workspace shows, hence the second connection from
    // tabsChanged.
    connect(&env_.sessions, &SessionsModel::tabsChanged, this, &MainWindowModel::workspaceChanged);
    connect(&env_.forwarding, &ForwardingService::activeTunnelCountChanged, this, &MainWindowModel::statusChanged);
    env_.app.secondsUntilAutoLockChanged(*this, [this] { emit statusChanged(); });

    followTabs();
    takeKeptEditors();
}

// There is no test for an equal value, unlike in setPane: sheetChanged goes out on each call, also
// when the same sheet is set again.
void MainWindowModel::setSheet(std::optional<SidebarSheet> sheet) {
    sheet_ = std::move(sheet);
    emit sheetChanged();
}

void MainWindowModel::setShowSecurity(bool shown) {
    if (shown == showSecurity_) return;
    showSecurity_ = shown;
    emit showSecurityChanged();
}

void MainWindowModel::setPane(const ContentPane& pane) {
    if (pane == pane_) return;
    pane_ = pane;
    emit paneChanged();
}

// This setter and the two after it swap in a whole list and send workspaceChanged once. Callers
// therefore change a copy and hand it over instead of editing the member, which would send no
// signal.
void MainWindowModel::setOpenManagers(std::vector<ContentPane> managers) {
    openManagers_ = std::move(managers);
    emit workspaceChanged();
}

void MainWindowModel::setSftpTabs(std::vector<std::shared_ptr<SFTPTab>> tabs) {
    sftpTabs_ = std::move(tabs);
    emit workspaceChanged();
}

void MainWindowModel::setEditorTabs(std::vector<std::shared_ptr<EditorTab>> tabs) {
    editorTabs_ = std::move(tabs);
    emit workspaceChanged();
}

// A manager is listed once however often it is opened; opening it again only makes it the shown
// pane.
void MainWindowModel::openManagerPane(const ContentPane& pane) {
    if (std::find(openManagers_.begin(), openManagers_.end(), pane) == openManagers_.end()) {
        std::vector<ContentPane> managers = openManagers_;
        managers.push_back(pane);
        setOpenManagers(std::move(managers));
    }
    setPane(pane);
}

// The pane leaves the list before the shown pane is changed, so listeners to paneChanged no longer
// find it open. Closing a manager that is not the shown one leaves the shown pane alone.
void MainWindowModel::closeManagerPane(const ContentPane& pane) {
    std::vector<ContentPane> managers = openManagers_;
    std::erase(managers, pane);
    setOpenManagers(std::move(managers));
    if (pane_ == pane) setPane(ContentPane::sessions());
}

// SFTP and editor panes take their title from the tab with the pane's id. When no listed tab has
// that id, a general title stands in, so a pane that outlasts its tab still has a name.
QString MainWindowModel::paneTitle(const ContentPane& pane) const {
    switch (pane.kind()) {
    case ContentPane::Kind::sessions: return {};
    case ContentPane::Kind::keys: return QStringLiteral("Keys");
    case ContentPane::Kind::knownHosts: return QStringLiteral("Known hosts");
    case ContentPane::Kind::forwarding: return QStringLiteral("Port forwarding");
    case ContentPane::Kind::sftp:
        for (const auto& tab : sftpTabs_) {
            if (tab->id() == pane.tab()) return tab->label();
        }
        return QStringLiteral("SFTP");
    case ContentPane::Kind::editor:
        for (const auto& tab : editorTabs_) {
            if (tab->id() == pane.tab()) return tab->fileName();
        }
        return QStringLiteral("Editor");
    }
    return {};
}

bool MainWindowModel::hasTerminalTabs() const { return !env_.sessions.tabs().empty(); }

bool MainWindowModel::showsWorkspace() const {
    return hasTerminalTabs() || !openManagers_.empty() || !sftpTabs_.empty() || !editorTabs_.empty();
}

void MainWindowModel::setConnectError(std::optional<QString> message) {
    if (message == connectError_) return;
    connectError_ = std::move(message);
    emit alertsChanged();
}

// Gives the one alert to show now. Several can be pending at once; alertOrder ranks them and the
// first with something pending wins, so the next one turns up when this is called again after the
// first was dismissed. The delete buttons capture only the window, and the record is looked up
// when they are pressed.
std::optional<WindowAlert> MainWindowModel::currentAlert() {
    for (AlertKind kind : alertOrder) {
        switch (kind) {
        case AlertKind::cantConnect:
            if (connectError_) {
                return WindowAlert{kind,
                                   QStringLiteral("Can't connect"),
                                   *connectError_,
                                   {{QStringLiteral("OK"), WindowAlert::Button::Role::cancel, {}}}};
            }
            break;
        case AlertKind::deleteHost:
            if (pendingHostDelete_) {
                return deleteAlert(kind, hostDeleteMessage(*pendingHostDelete_), [this] { deleteHostTask(); });
            }
            break;
        case AlertKind::deleteVault:
            if (pendingVaultDelete_) {
                return deleteAlert(kind, vaultDeleteMessage(*pendingVaultDelete_, hosts(), groups()),
                                   [this] { deleteVaultTask(); });
            }
            break;
        case AlertKind::deleteGroup:
            if (pendingGroupDelete_) {
                return deleteAlert(kind, groupDeleteMessage(*pendingGroupDelete_), [this] { deleteGroupTask(); });
            }
            break;
        case AlertKind::cancelTransfers:
        case AlertKind::discardEditorChanges:
        case AlertKind::unsavedChanges:
            // The three kinds share one builder. When it has no alert for this kind, the search
            // goes on with the next kind in the order.
            if (auto alert = closeAlert(kind)) return alert;
            break;
        }
    }
    return std::nullopt;
}

// Clearing the pending state is what ends an alert, since currentAlert derives its answer from
// that state alone. A kind added to currentAlert needs its case here as well, or its alert comes
// back on the next call.
void MainWindowModel::dismissAlert(AlertKind kind) {
    switch (kind) {
    case AlertKind::cantConnect: setConnectError(std::nullopt); break;
    case AlertKind::deleteHost: setPendingHostDelete(std::nullopt); break;
    case AlertKind::deleteVault: setPendingVaultDelete(std::nullopt); break;
    case AlertKind::deleteGroup: setPendingGroupDelete(std::nullopt); break;
    case AlertKind::cancelTransfers: setSftpCloseRequest(std::nullopt); break;
    case AlertKind::discardEditorChanges: setEditorCloseRequest(std::nullopt); break;
    case AlertKind::unsavedChanges: setBatchClose(std::nullopt); break;
    default: break;
    }
}

// Acts on the first call only. Without the flag, a second show would add another export listener
// and read the tables again.
void MainWindowModel::windowShown() {
    if (shown_) return;
    shown_ = true;
    env_.app.exportRequested(*this, [this] { takeExportRequest(); });
    startReload();
    spawnOnGui(this, startForwarding());
}

void MainWindowModel::takeExportRequest() {
    // The export sheet takes the place of whatever sheet is open.
    setShowSecurity(false);
    setSheet(SidebarSheet::exportVault());
}

// Fetches the tables one after another and publishes each as soon as it is in. Between two of the
// waits the lists can differ in age: when hostsChanged goes out, groups, identities and keys are
// still those from before. Listeners must therefore bear a reference that has no match yet. A
// failed read publishes an empty list and does not stop the rest.
asio::awaitable<void> MainWindowModel::reload() {
    auto vaults = co_await fetchAllOrNothing<VaultRecord>(database_);
    lists_.vaults = shared(std::move(vaults));
    emit vaultsChanged();
    auto hosts = co_await fetchAllOrNothing<HostRecord>(database_);
    lists_.hosts = shared(std::move(hosts));
    emit hostsChanged();
    auto groups = co_await fetchAllOrNothing<HostGroupRecord>(database_);
    lists_.groups = shared(std::move(groups));
    emit groupsChanged();
    auto identities = co_await fetchAllOrNothing<IdentityRecord>(database_);
    lists_.identities = shared(std::move(identities));
    emit identitiesChanged();
    auto keys = co_await fetchAllOrNothing<KeyRecord>(database_);
    lists_.keys = shared(std::move(keys));
    emit keysChanged();
    // Comes after the five lists, so that each reload, also the one after a write, brings the
    // tunnels into line with the stored records.
    co_await env_.forwarding.reconcile();
}

void MainWindowModel::startReload() { spawnOnGui(this, reload()); }

void MainWindowModel::reloadAndThen(std::function<void()> afterReload) {
    spawnOnGui(this, reloadThen(std::move(afterReload)));
}

// The callback runs only after all five lists are published and the tunnels reconciled, so it can
// name a row that the write before it has added.
asio::awaitable<void> MainWindowModel::reloadThen(std::function<void()> afterReload) {
    co_await reload();
    afterReload();
}

// Hands the database over before the first reconcile here. Later ones come from reload.
asio::awaitable<void> MainWindowModel::startForwarding() {
    env_.forwarding.setDatabase(database_);
    co_await env_.forwarding.reconcile();
}

void MainWindowModel::writeThenReload(asio::awaitable<void> write, std::function<void()> afterReload) {
    spawnOnGui(writeThenReloadTask(std::move(write), QPointer<MainWindowModel>(this), std::move(afterReload)));
}

void MainWindowModel::setSearch(const QString& text) {
    if (text == search_) return;
    search_ = text;
    emit searchChanged();
}

// The whole set is written to the preferences at each toggle, not just the one change; the
// constructor reads it back for the next window.
void MainWindowModel::toggleVaultCollapsed(const QString& vaultID) {
    flip(collapsedVaults_, vaultID);
    env_.app.preferences->setCollapsedVaults(listOf(collapsedVaults_));
    emit collapsedChanged();
}

void MainWindowModel::toggleGroupCollapsed(const QString& groupID) {
    flip(collapsedGroups_, groupID);
    env_.app.preferences->setCollapsedGroups(listOf(collapsedGroups_));
    emit collapsedChanged();
}

SidebarViewState MainWindowModel::sidebarState() const {
    return {search_, collapsedVaults_, collapsedGroups_, editingGroupID_, editingHostID_};
}

// A rename keeps its text apart from the id of the edited row. The methods that start one set the
// text first and the id second, so that the field already has its name when renameChanged goes
// out.
void MainWindowModel::setEditGroupText(const QString& text) {
    if (text == editGroupText_) return;
    editGroupText_ = text;
    emit renameTextChanged();
}

void MainWindowModel::setEditingGroupID(std::optional<std::string> id) {
    if (id == editingGroupID_) return;
    editingGroupID_ = std::move(id);
    emit renameChanged();
}

void MainWindowModel::setEditHostText(const QString& text) {
    if (text == editHostText_) return;
    editHostText_ = text;
    emit renameTextChanged();
}

void MainWindowModel::setEditingHostID(std::optional<std::string> id) {
    if (id == editingHostID_) return;
    editingHostID_ = std::move(id);
    emit renameChanged();
}

void MainWindowModel::commitHostRename(const HostRecord& host) {
    // Read before the edit is ended below. An empty name, or one equal to the present label, then
    // ends the edit without a write.
    const QString name = trimmedName(editHostText_);
    // The id goes first: the field losing its focus then finds no edit to commit.
    cancelHostRename();
    if (name.isEmpty() || name == QString::fromStdString(host.label)) return;
    writeThenReload(renameHost(database_, host.id, name.toStdString()));
}

void MainWindowModel::commitGroupRename(const HostGroupRecord& group) {
    const QString name = trimmedName(editGroupText_);
    // Ends the edit before anything is written, for the same reason as in commitHostRename.
    cancelGroupRename();
    if (name.isEmpty() || name == QString::fromStdString(group.name)) return;
    writeThenReload(renameGroup(database_, group.id, name.toStdString()));
}

void MainWindowModel::commitHostRenameOnFocusLoss() {
    // No id means that a commit or a cancel has already ended this edit, so the loss of focus that
    // follows does not write a second time.
    if (!editingHostID_) return;
    const auto& all = hosts();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const HostRecord& host) { return host.id == *editingHostID_; });
    // The row is looked up by id in the list as it is now, since a reload may have dropped it
    // after the edit began. There is then nothing to rename, and the edit just ends.
    if (found == all.end()) {
        cancelHostRename();
        return;
    }
    // Passes a copy, so that the commit does not lean on an entry of a list that may be replaced
    // while its signals run.
    commitHostRename(HostRecord(*found));
}

void MainWindowModel::commitGroupRenameOnFocusLoss() {
    if (!editingGroupID_) return;
    const auto& all = groups();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const HostGroupRecord& group) { return group.id == *editingGroupID_; });
    if (found == all.end()) {
        cancelGroupRename();
        return;
    }
    commitGroupRename(HostGroupRecord(*found));
}

void MainWindowModel::cancelHostRename() { setEditingHostID(std::nullopt); }

void MainWindowModel::cancelGroupRename() { setEditingGroupID(std::nullopt); }

void MainWindowModel::setDropHoverID(std::optional<QString> id) {
    if (id == dropHoverID_) return;
    dropHoverID_ = std::move(id);
    emit dropHoverChanged();
}

// The record is held by value: the alert keeps its text and the delete its id even when a reload
// replaces the list the record came from.
void MainWindowModel::setPendingHostDelete(std::optional<HostRecord> host) {
    pendingHostDelete_ = std::move(host);
    emit alertsChanged();
}

void MainWindowModel::setPendingVaultDelete(std::optional<VaultRecord> vault) {
    pendingVaultDelete_ = std::move(vault);
    emit alertsChanged();
}

void MainWindowModel::setPendingGroupDelete(std::optional<HostGroupRecord> group) {
    pendingGroupDelete_ = std::move(group);
    emit alertsChanged();
}

// Reads the pending record at the moment the button acts, so the alert must not be dismissed
// before this has run; with nothing pending it does nothing. The same holds for the vault and
// group deletes below.
void MainWindowModel::deleteHostTask() {
    if (!pendingHostDelete_) return;
    writeThenReload(removeHost(database_, pendingHostDelete_->id));
}

void MainWindowModel::deleteVaultTask() {
    if (!pendingVaultDelete_) return;
    writeThenReload(removeVault(database_, pendingVaultDelete_->id));
}

void MainWindowModel::deleteGroupTask() {
    if (!pendingGroupDelete_) return;
    const std::string& id = pendingGroupDelete_->id;
    // The groups below this one are worked out from the loaded list when the button is pressed,
    // not when the alert was built.
    writeThenReload(removeGroupTree(database_, descendantGroups(groups(), id), id));
}

void MainWindowModel::createGroup(const std::string& vaultID, std::optional<std::string> parentID) {
    HostGroupRecord group;
    // The id is made here and not by the database, so that the rename started after the reload
    // knows which row to open.
    group.id = newUuidText();
    group.vaultId = vaultID;
    group.parentId = std::move(parentID);
    group.name = "New Group";
    group.sortOrder = 0;
    // Also after a failed insert: the rename then names no listed group and
    // no field shows.
    auto startRename = [this, id = group.id] {
        setEditGroupText(QStringLiteral("New Group"));
        setEditingGroupID(id);
    };
    // startRename has copied the id by now, which must stay ahead of this line, as the group is
    // moved away here.
    writeThenReload(insertGroup(database_, std::move(group)), std::move(startRename));
}

// The warning is the one the caller has for the row, and it leads to the host's editor in place of
// a connect. Without one, connectHost still makes its own check on the present lists.
void MainWindowModel::openHost(const HostRecord& host, const std::optional<QString>& warning) {
    if (warning) {
        setSheet(SidebarSheet::editHost(host));
        return;
    }
    connectHost(host);
}

MainWindowModel::~MainWindowModel() = default;

void MainWindowModel::connectHost(const HostRecord& host) {
    // Checked here as well because the sidebar's connect command calls this method directly and
    // brings no warning along.
    if (hostWarning(host, HostReferences(hosts(), identities(), keys()))) {
        setSheet(SidebarSheet::editHost(host));
        return;
    }
    TerminalTab::Source source = TerminalTab::LocalSource{};
    switch (host.connType) {
    case ConnType::ssh:
        connectSSH(host);
        return;
    case ConnType::telnet:
        // Port 22 becomes 23, the standard telnet port; another port, such as 2323, is passed on
        // unchanged.
        source = TerminalTab::TelnetSource{host.address, host.port == 22 ? 23 : host.port};
        break;
    // Keeps the local source that the variable started with.
    case ConnType::localshell:
        break;
    }
    env_.sessions.open(QString::fromStdString(host.label), std::move(source));
    setPane(ContentPane::sessions());
}

// The login's method picks the next step. A missing login or one that is asked for each time opens
// the connect sheet, a stored password starts the session at once, and a key has to be loaded
// first.
void MainWindowModel::connectSSH(const HostRecord& host) {
    const ConnectRecords records{hosts(), identities(), keys()};
    const IdentityRecord* identity = host.identityId ? records.identity(*host.identityId) : nullptr;
    if (identity == nullptr || identity->authMethod == AuthMethod::prompt) {
        setSheet(SidebarSheet::connect(host));
        return;
    }
    if (identity->authMethod == AuthMethod::password) {
        // An empty stored password counts as none: the user is asked for one instead of a connect
        // being tried with it.
        if (!identity->password || identity->password->empty()) {
            setSheet(SidebarSheet::connect(host));
            return;
        }
        startSSHSession(host, identity->username, SSHAuth::password(*identity->password));
        return;
    }
    const KeyRecord* key = identity->keyId ? records.key(*identity->keyId) : nullptr;
    if (key == nullptr) {
        // The row's warning sends such a host to its editor first.
        setSheet(SidebarSheet::editHost(host));
        return;
    }
    // The flag asks for the host's own key besides those of its jump hosts. The callback captures
    // the user name, key id and key name by value, because identity and key point into lists that
    // a reload may replace before it runs.
    withLoadedKeys(host, true,
                   [this, host, username = identity->username, keyID = key->id, keyName = key->name](
                       const SidebarLists& lists, const LoadedKeys& loaded) {
                       const auto credential = loaded.find(keyID);
                       // A key that could not be loaded may be absent from the map or stand there
                       // without a credential. Both end in the alert, and no tab is opened.
                       if (credential == loaded.end() || !credential->second) {
                           setConnectError(QStringLiteral("Couldn't load key \u201c") + QString::fromStdString(keyName) +
                                           QStringLiteral("\u201d. Re-import it (with its passphrase if encrypted)."));
                           return;
                       }
                       openSSHTab(host, username, *credential->second, lists, loaded);
                   });
}

// No record is written with the typed password. From here on the connect takes the same path as
// one with a stored password.
void MainWindowModel::connectWithTypedPassword(const QString& username, const QString& password,
                                               const HostRecord& host) {
    const SecureBytes typed = passwordBytes(password);
    startSSHSession(host, username.toStdString(), SSHAuth::password(passwordText(typed)));
}

// The login itself needs no key, but its jump hosts may. That is why this connect goes through the
// background load too, with the flag off to leave the host's own key out.
void MainWindowModel::startSSHSession(const HostRecord& host, const std::string& username, SSHAuth credential) {
    withLoadedKeys(host, false,
                   [this, host, username, credential = std::move(credential)](const SidebarLists& lists,
                                                                              const LoadedKeys& loaded) {
                       openSSHTab(host, username, credential, lists, loaded);
                   });
}

// Makes a new verifier at each call, so each session and jump host can own one, while they all
// work on the known hosts of the same database and are given the forwarding service's host keys.
HostKeyVerifier MainWindowModel::makeVerifier() const {
    return HostKeyVerifier(std::make_shared<VaultStoreKnownHostStore>(database_.knownHosts()),
                           env_.forwarding.hostKeys(), [] { return newUuidText(); });
}

namespace {

// The test's connect and disconnect, in a task of their own: a window or an
// editor that goes meanwhile never leaves the connection open.
asio::awaitable<void> probe(std::shared_ptr<SSHSession> session, std::string address,
                            OneShotSender<HostTestResult> answer) {
    // Exactly one of the three paths below fills this, so it always has a value when it is sent.
    std::optional<HostTestResult> result;
    try {
        co_await session->connect();
        result = HostTestResult::ok("Connected to " + address + " (auth OK)");
    } catch (const SSHEngineError& error) {
        result = HostTestResult::failure(error.userMessage());
    } catch (...) {
        result = HostTestResult::failure("Connection failed.");
    }
    // Runs after a success and a failure alike, and before the answer goes out: whoever waits for
    // the result gets it only when the disconnect is done.
    co_await session->disconnect();
    std::move(answer).send(std::move(*result));
}

}  // namespace

// Lets a coroutine wait for work that reports through a callback: loadKeys runs on the queue, the
// callback sends its map into a one-shot channel, and the wait below takes it out.
asio::awaitable<LoadedKeys> MainWindowModel::loadKeysInBackground(std::vector<KeyRecord> wanted) {
    // A queue that is already set is used as it is. Otherwise one is made at first use and kept by
    // the window, and withLoadedKeys shares it.
    if (keyQueue_ == nullptr) {
        ownKeyQueue_ = std::make_unique<DetachedBackgroundQueue>();
        keyQueue_ = ownKeyQueue_.get();
    }
    auto [sender, receiver] = makeOneShot<LoadedKeys>();
    // Through the shared pointer the callback can be copied while there is still a single sender.
    auto held = std::make_shared<OneShotSender<LoadedKeys>>(std::move(sender));
    runInBackground(
        *keyQueue_, this, [wanted = std::move(wanted)] { return loadKeys(wanted); },
        [held](LoadedKeys loaded) { std::move(*held).send(std::move(loaded)); });
    std::error_code error;
    // A failed wait is put into error instead of being thrown, and the error is not passed on. The
    // caller has to check for itself whether the window is still there before it goes by the map.
    LoadedKeys loaded = co_await std::move(receiver).wait(asio::redirect_error(asio::use_awaitable, error));
    co_return loaded;
}

// Tries a connect with the values of a form, apart from the open tabs. It settles the user name
// and either a ready credential or a key id, loads the keys, resolves the jump hosts and then lets
// probe connect and disconnect. Each failure comes back as a result with its text, so no window
// alert is raised.
asio::awaitable<HostTestResult> MainWindowModel::testConnection(HostTestInput input) {
    // This copy keeps the lists alive over the waits below. The pointers identity and key refer
    // into them, and a reload may replace lists_ meanwhile.
    const SidebarLists lists = lists_;
    const ConnectRecords records{*lists.hosts, *lists.identities, *lists.keys};
    std::string username;
    // Each way through the choice below either sets this or sets keyID, or returns. A key id is
    // turned into a credential after the load, so there is one by the time the spec takes it.
    std::optional<SSHAuth> credential;
    std::optional<std::string> keyID;
    std::string keyFailure;
    if (const auto* typed = std::get_if<HostTestPassword>(&input.auth)) {
        if (typed->password.empty()) co_return HostTestResult::failure("Enter a password to test.");
        username = typed->username;
        credential = SSHAuth::password(typed->password);
    } else if (const auto* key = std::get_if<HostTestKey>(&input.auth)) {
        username = key->username;
        keyID = key->keyID;
        keyFailure = "Couldn't load the selected key.";
    } else {
        const auto& saved = std::get<HostTestSavedIdentity>(input.auth);
        const IdentityRecord* identity = records.identity(saved.identityID);
        if (identity == nullptr) co_return HostTestResult::failure("Saved login not found.");
        username = identity->username;
        switch (identity->authMethod) {
        case AuthMethod::password:
            if (!identity->password || identity->password->empty()) {
                co_return HostTestResult::failure("That login has no stored password.");
            }
            credential = SSHAuth::password(*identity->password);
            break;
        case AuthMethod::key:
            // Set even when the login names no key, so that the lookup below is still made and its
            // failure reported, instead of the test going on without a credential.
            keyID = identity->keyId.value_or(std::string());
            keyFailure = "That login's key couldn't be loaded.";
            break;
        case AuthMethod::prompt:
            co_return HostTestResult::failure("Ask-each-time logins can't be tested.");
        }
    }

    // The probe host only carries the jump host into the resolver.
    const HostRecord probeHost{"test-probe", "", "", ConnType::ssh, "", 22, std::nullopt, input.jumpHostID,
                               std::nullopt, "", {}, 0, "", ""};
    // The login under test comes from input and not from the probe host, so only the jump hosts'
    // keys are asked for here. Its own key is added below.
    std::vector<KeyRecord> wanted = keysForConnect(probeHost, false, records);
    const KeyRecord* key = keyID ? records.key(*keyID) : nullptr;
    if (keyID && key == nullptr) co_return HostTestResult::failure(keyFailure);
    if (key != nullptr) wanted.push_back(*key);
    // The window can be destroyed during the wait, and this coroutine is one of its members. The
    // pointer tells whether the members used further down still exist.
    const QPointer<MainWindowModel> self(this);
    const LoadedKeys loaded = co_await loadKeysInBackground(std::move(wanted));
    // The window went meanwhile (the vault was locked): nothing to connect with.
    if (!self) co_return HostTestResult::failure("Connection failed.");
    if (key != nullptr) {
        const auto found = loaded.find(key->id);
        if (found == loaded.end() || !found->second) co_return HostTestResult::failure(keyFailure);
        credential = *found->second;
    }

    auto chain = resolveJumpChain(probeHost, {}, records, loaded, [this] { return makeVerifier(); });
    if (!chain.isOK()) co_return HostTestResult::failure(chain.reason());
    // Unlike in openSSHTab, the terminal flag is not set, since probe only connects and
    // disconnects.
    ConnectionSpec spec{input.address, input.port, username, std::move(*credential), 80, 24};
    // A limit set on the window takes the place of the session's usual one.
    auto session = makeSessionChain(spec, makeVerifier(), chain.value(), {}, ChainLog::outermost,
                                    testConnectLimit_.value_or(SSHSession::kConnectLimit));
    auto [sender, receiver] = makeOneShot<HostTestResult>();
    spawnOnGui(probe(std::move(session), input.address, std::move(sender)));
    std::error_code error;
    HostTestResult result = co_await std::move(receiver).wait(asio::redirect_error(asio::use_awaitable, error));
    // A failed wait brought no answer from probe, so its result is not used.
    if (error) co_return HostTestResult::failure("Connection failed.");
    co_return result;
}

// The callback form of the key load, for the connects that open a tab. The callback receives the
// very lists from which the keys were picked, so the jump chain is resolved from records that
// match the loaded keys even when a reload came in between.
void MainWindowModel::withLoadedKeys(const HostRecord& host, bool withOwnLogin,
                                     std::function<void(const SidebarLists&, const LoadedKeys&)> done) {
    if (keyQueue_ == nullptr) {
        ownKeyQueue_ = std::make_unique<DetachedBackgroundQueue>();
        keyQueue_ = ownKeyQueue_.get();
    }
    SidebarLists lists = lists_;
    std::vector<KeyRecord> wanted = keysForConnect(host, withOwnLogin, {*lists.hosts, *lists.identities, *lists.keys});
    runInBackground(
        *keyQueue_, this, [wanted = std::move(wanted)] { return loadKeys(wanted); },
        [lists = std::move(lists), done = std::move(done)](LoadedKeys loaded) { done(lists, loaded); });
}

// The last step of an SSH connect. When the jump chain cannot be resolved, its reason goes into
// the alert, no tab is opened and the shown pane stays as it was.
void MainWindowModel::openSSHTab(const HostRecord& host, const std::string& username, SSHAuth credential,
                                 const SidebarLists& lists, const LoadedKeys& keys) {
    const ConnectRecords records{*lists.hosts, *lists.identities, *lists.keys};
    auto chain = resolveJumpChain(host, {}, records, keys, [this] { return makeVerifier(); });
    if (!chain.isOK()) {
        setConnectError(QString::fromStdString(chain.reason()));
        return;
    }
    ConnectionSpec spec{host.address, host.port, username, std::move(credential), 80, 24};
    // The tab's own hop is the only one of its chain that runs a shell.
    spec.terminal = true;
    // The verifier made here is for the host itself; those for the jump hosts come from the
    // function given to resolveJumpChain.
    env_.sessions.open(QString::fromStdString(host.label),
                       TerminalTab::SSHSource{std::move(spec), makeVerifier(), chain.value(), host.initialCommands});
    setPane(ContentPane::sessions());
}

void MainWindowModel::duplicateHost(const HostRecord& host) {
    // The copy is planned from the loaded lists before anything is written, so its id and label
    // are known here and can be captured before the plan is moved into the write.
    HostDuplicate duplicate = planHostDuplicate(host, hosts(), identities());
    // Also after a failed write: a copy that was not stored is not listed,
    // and no field shows.
    auto startRename = [this, id = duplicate.copy.id, label = QString::fromStdString(duplicate.copy.label)] {
        setEditHostText(label);
        setEditingHostID(id);
    };
    writeThenReload(writeHostDuplicate(database_, std::move(duplicate)), std::move(startRename));
}

void MainWindowModel::moveHostTask(const HostRecord& host, const MoveDest& place) {
    writeThenReload(moveHostTo(database_, host.id, place.vaultID, place.groupID));
}

void MainWindowModel::moveGroupTask(const HostGroupRecord& group, const MoveDest& place) {
    writeThenReload(moveGroupTo(database_, group.id, place.vaultID, place.groupID));
}

// A drag item carries only a kind and an id, which is all the moves need. The writes are the same
// as those of the move commands, and the target gives both vault and group, so a drop can also
// change the vault.
void MainWindowModel::performSidebarDrop(const SidebarDragItem& item, const SidebarDropTarget& target) {
    if (item.kind == SidebarDragItem::Kind::host) {
        writeThenReload(moveHostTo(database_, item.id, target.destinationVault(), target.destinationGroup()));
    } else {
        writeThenReload(moveGroupTo(database_, item.id, target.destinationVault(), target.destinationGroup()));
    }
}

// The three overloads divide the commands by the record they act on. A command that belongs to
// another kind of record falls to the default and does nothing.
void MainWindowModel::perform(SidebarCommand command, const VaultRecord& vault) {
    switch (command) {
    case SidebarCommand::toggleVaultCollapsed: toggleVaultCollapsed(QString::fromStdString(vault.id)); break;
    case SidebarCommand::renameOrRecolorVault: setSheet(SidebarSheet::editVault(vault)); break;
    case SidebarCommand::addHostToVault: setSheet(SidebarSheet::newHost(vault.id, std::nullopt)); break;
    // Without a parent the new group stands directly in the vault, whereas newSubgroup passes the
    // id of the group it was called on.
    case SidebarCommand::newGroupInVault: createGroup(vault.id, std::nullopt); break;
    case SidebarCommand::deleteVault: setPendingVaultDelete(vault); break;
    default: break;
    }
}

void MainWindowModel::perform(SidebarCommand command, const HostGroupRecord& group) {
    switch (command) {
    case SidebarCommand::addHostToGroup: setSheet(SidebarSheet::newHost(group.vaultId, group.id)); break;
    case SidebarCommand::newSubgroup: createGroup(group.vaultId, group.id); break;
    case SidebarCommand::renameGroup:
        setEditGroupText(QString::fromStdString(group.name));
        setEditingGroupID(group.id);
        break;
    case SidebarCommand::deleteGroup: setPendingGroupDelete(group); break;
    default: break;
    }
}

void MainWindowModel::perform(SidebarCommand command, const HostRecord& host) {
    switch (command) {
    case SidebarCommand::connectHost: connectHost(host); break;
    case SidebarCommand::openSFTPForHost: openSFTPForHost(host); break;
    case SidebarCommand::renameHost:
        setEditHostText(QString::fromStdString(host.label));
        setEditingHostID(host.id);
        break;
    case SidebarCommand::duplicateHost: duplicateHost(host); break;
    case SidebarCommand::editHost: setSheet(SidebarSheet::editHost(host)); break;
    case SidebarCommand::deleteHost: setPendingHostDelete(host); break;
    default: break;
    }
}

void MainWindowModel::showNotice(const QString& text) {
    setNotice(text);
    // Starting a running timer begins its time anew, so a second notice is not cut short by what
    // was left of the first. The same text shown again emits no signal but still stays for the
    // full time.
    noticeTimer_.start(noticeDuration);
}

void MainWindowModel::setNotice(std::optional<QString> text) {
    if (text == notice_) return;
    notice_ = std::move(text);
    emit noticeChanged();
}

// Gathers the state afresh at each call and keeps nothing, so a view has to ask again on
// toolbarChanged.
std::vector<ToolbarItem> MainWindowModel::toolbarItems() const {
    ToolbarState state;
    state.localTerminalAvailable = true;
    state.localSFTPTabAvailable = opensLocalFileBrowserTabs();
    state.hasVaults = !vaults().empty();
    state.fingerprintAvailable = env_.app.biometrics.canEvaluate();
    state.fingerprintEnrolled = env_.app.preferences->biometricUnlockEnabled();
    return orrindel::toolbarItems(state);
}

// Makes the views ask for the items again although nothing in the model has changed.
void MainWindowModel::refreshToolbar() { emit toolbarChanged(); }

void MainWindowModel::newLocalTerminal() {
    env_.sessions.open(QStringLiteral("Local"), TerminalTab::LocalSource{});
    setPane(ContentPane::sessions());
}

void MainWindowModel::requestNewHost() {
    // Also reached by its shortcut: a host needs a vault to live in.
    if (vaults().empty()) return;
    setSheet(SidebarSheet::newHost(std::nullopt, std::nullopt));
}

void MainWindowModel::openExportSheet() { setSheet(SidebarSheet::exportVault()); }

void MainWindowModel::openImportSheet() { setSheet(SidebarSheet::importVault()); }

void MainWindowModel::openSecuritySheet() { setShowSecurity(true); }

void MainWindowModel::showBackupsInFileManager() {
    createAndRevealFolder(env_.app.backupsDirectory, *env_.revealer);
}

void MainWindowModel::lock() { env_.app.lock(); }

std::optional<ActiveTerminal> MainWindowModel::activeTerminal() const {
    const auto id = env_.sessions.activeTabID();
    if (!id) return std::nullopt;
    const auto tab = env_.sessions.tab(*id);
    // The active id may name a tab that the sessions no longer have. That counts as no active
    // terminal, just like a missing id.
    if (!tab) return std::nullopt;
    return ActiveTerminal{tab->title(), tab->controller().connected()};
}

StatusLeftPart MainWindowModel::statusLeft() const {
    return statusLeftPart(activeTerminal(), hosts().size(), keys().size());
}

// Worked out from the seconds left at each call; the notice connected in the constructor passes
// each change on as statusChanged.
QString MainWindowModel::autoLock() const { return autoLockText(env_.app.secondsUntilAutoLock()); }

std::optional<QString> MainWindowModel::tunnels() const {
    return tunnelText(env_.forwarding.activeTunnelCount());
}

}  // namespace orrindel
