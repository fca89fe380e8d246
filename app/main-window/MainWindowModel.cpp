#include <app/main-window/MainWindowModel.hpp>

#include <app/forwarding/ForwardingService.hpp>
#include <app/platform/FileRevealer.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/shell/AppModel.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/terminal/TerminalController.hpp>

#include <asio/use_awaitable.hpp>

#include <QPointer>

#include <utility>

namespace orrindel {

namespace {

QSet<QString> setOf(const QStringList& ids) { return QSet<QString>(ids.begin(), ids.end()); }

// Every row of one table; nothing when the read fails, whatever was there before.
template <VaultEntityRecord R>
asio::awaitable<std::vector<R>> fetchAllOrNothing(VaultDatabase database) {
    std::vector<R> rows;
    try {
        rows = co_await database.repository<R>().fetchAll(asio::use_awaitable);
    } catch (...) {
        rows.clear();
    }
    co_return rows;
}

// Not owned by the window: the write itself runs to its end whatever
// happens to the window; only what follows needs the window.
asio::awaitable<void> writeThenReloadTask(asio::awaitable<void> write, QPointer<MainWindowModel> window) {
    bool failed = false;
    try {
        co_await std::move(write);
    } catch (...) {
        failed = true;
    }
    if (!window) co_return;
    if (failed) window->showNotice(MainWindowModel::writeFailedNotice);
    window->startReload();
}

}  // namespace

MainWindowModel::MainWindowModel(VaultDatabase database, MainWindowEnvironment environment, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      env_(std::move(environment)),
      collapsedVaults_(setOf(env_.app.preferences().collapsedVaults())),
      collapsedGroups_(setOf(env_.app.preferences().collapsedGroups())) {
    noticeTimer_.setSingleShot(true);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] { setNotice(std::nullopt); });

    connect(this, &MainWindowModel::vaultsChanged, this, &MainWindowModel::toolbarChanged);
    connect(&env_.app, &AppModel::biometricUnlockEnabledChanged, this, &MainWindowModel::toolbarChanged);

    connect(this, &MainWindowModel::hostsChanged, this, &MainWindowModel::statusChanged);
    connect(this, &MainWindowModel::keysChanged, this, &MainWindowModel::statusChanged);
    connect(&env_.sessions, &SessionsModel::activeTabIDChanged, this, &MainWindowModel::statusChanged);
    connect(&env_.sessions, &SessionsModel::tabsChanged, this, &MainWindowModel::statusChanged);
    connect(&env_.sessions, &SessionsModel::tabConnectedChanged, this, &MainWindowModel::statusChanged);
    connect(&env_.sessions, &SessionsModel::tabsChanged, this, &MainWindowModel::workspaceChanged);
    connect(&env_.forwarding, &ForwardingService::activeTunnelCountChanged, this, &MainWindowModel::statusChanged);
    connect(&env_.app, &AppModel::secondsUntilAutoLockChanged, this, &MainWindowModel::statusChanged);
}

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

bool MainWindowModel::hasTerminalTabs() const { return !env_.sessions.tabs().empty(); }

bool MainWindowModel::showsWorkspace() const {
    return hasTerminalTabs() || !openManagers_.empty() || !sftpTabs_.empty() || !editorTabs_.empty();
}

void MainWindowModel::setConnectError(std::optional<QString> message) {
    if (message == connectError_) return;
    connectError_ = std::move(message);
    emit alertsChanged();
}

std::optional<WindowAlert> MainWindowModel::currentAlert() const {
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
        default:
            // Raised by the sidebar's deletes and the tab strip's close
            // flows, which bring their own state.
            break;
        }
    }
    return std::nullopt;
}

void MainWindowModel::dismissAlert(AlertKind kind) {
    switch (kind) {
    case AlertKind::cantConnect: setConnectError(std::nullopt); break;
    default: break;
    }
}

void MainWindowModel::windowShown() {
    if (shown_) return;
    shown_ = true;
    connect(&env_.app, &AppModel::exportRequestChanged, this, &MainWindowModel::takeExportRequest);
    startReload();
    spawnOnGui(this, startForwarding());
}

void MainWindowModel::takeExportRequest() {
    // The export sheet takes the place of whatever sheet is open.
    setShowSecurity(false);
    setSheet(SidebarSheet::exportVault());
}

asio::awaitable<void> MainWindowModel::reload() {
    auto vaults = co_await fetchAllOrNothing<VaultRecord>(database_);
    vaults_ = std::move(vaults);
    emit vaultsChanged();
    auto hosts = co_await fetchAllOrNothing<HostRecord>(database_);
    hosts_ = std::move(hosts);
    emit hostsChanged();
    auto groups = co_await fetchAllOrNothing<HostGroupRecord>(database_);
    groups_ = std::move(groups);
    emit groupsChanged();
    auto identities = co_await fetchAllOrNothing<IdentityRecord>(database_);
    identities_ = std::move(identities);
    emit identitiesChanged();
    auto keys = co_await fetchAllOrNothing<KeyRecord>(database_);
    keys_ = std::move(keys);
    emit keysChanged();
    co_await env_.forwarding.reconcile();
}

void MainWindowModel::startReload() { spawnOnGui(this, reload()); }

asio::awaitable<void> MainWindowModel::startForwarding() {
    env_.forwarding.setDatabase(database_);
    co_await env_.forwarding.reconcile();
}

void MainWindowModel::writeThenReload(asio::awaitable<void> write) {
    spawnOnGui(writeThenReloadTask(std::move(write), QPointer<MainWindowModel>(this)));
}

void MainWindowModel::showNotice(const QString& text) {
    setNotice(text);
    noticeTimer_.start(noticeDuration);
}

void MainWindowModel::setNotice(std::optional<QString> text) {
    if (text == notice_) return;
    notice_ = std::move(text);
    emit noticeChanged();
}

std::vector<ToolbarItem> MainWindowModel::toolbarItems() const {
    ToolbarState state;
    state.localTerminalAvailable = true;
    state.hasVaults = !vaults_.empty();
    state.fingerprintAvailable = env_.app.biometrics().canEvaluate();
    state.fingerprintEnrolled = env_.app.preferences().biometricUnlockEnabled();
    return orrindel::toolbarItems(state);
}

void MainWindowModel::refreshToolbar() { emit toolbarChanged(); }

void MainWindowModel::newLocalTerminal() {
    env_.sessions.open(QStringLiteral("Local"), TerminalTab::LocalSource{});
    setPane(ContentPane::sessions());
}

void MainWindowModel::requestNewHost() {
    // Also reached by its shortcut: a host needs a vault to live in.
    if (vaults_.empty()) return;
    setSheet(SidebarSheet::newHost(std::nullopt, std::nullopt));
}

void MainWindowModel::openExportSheet() { setSheet(SidebarSheet::exportVault()); }

void MainWindowModel::openImportSheet() { setSheet(SidebarSheet::importVault()); }

void MainWindowModel::openSecuritySheet() { setShowSecurity(true); }

void MainWindowModel::showBackupsInFileManager() {
    createAndRevealFolder(env_.app.backupsDirectory(), *env_.revealer);
}

void MainWindowModel::lock() { env_.app.lock(); }

std::optional<ActiveTerminal> MainWindowModel::activeTerminal() const {
    const auto id = env_.sessions.activeTabID();
    if (!id) return std::nullopt;
    const auto tab = env_.sessions.tab(*id);
    if (!tab) return std::nullopt;
    return ActiveTerminal{tab->title(), tab->controller().connected()};
}

StatusLeftPart MainWindowModel::statusLeft() const {
    return statusLeftPart(activeTerminal(), hosts_.size(), keys_.size());
}

QString MainWindowModel::autoLock() const { return autoLockText(env_.app.secondsUntilAutoLock()); }

std::optional<QString> MainWindowModel::tunnels() const {
    return tunnelText(env_.forwarding.activeTunnelCount());
}

}  // namespace orrindel
