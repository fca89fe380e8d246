/*
 * Opens SFTP tabs and supplies the code that connects their panes. A new tab joins the window's
 * list, then its left pane may get the local home folder and its right pane a host. A remote
 * connect goes from a tab's connect function through connectThroughWindow to
 * connectRemoteSFTPPane, which settles the credential and the jump chain from the window's
 * records, and then to openPaneSession, which needs no window. Tasks hold the window and the tab
 * by QPointer, since either may close while they wait. A connect that fails answers nullopt.
 */
#include <app/main-window/MainWindowModel.hpp>

#include <app/main-window/HostOrigin.hpp>

#include <app/connecting/SessionChain.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/PaneAttach.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/PaneColumn.hpp>

#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>

#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHSession.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <string>
#include <utility>

// asio's coroutine frames pair an unsized operator new with a sized operator
// delete; after inlining g++ 12 takes that for a mismatch (GCC PR 109224).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace orrindel {

namespace {

// The target's endpoint, then each hop's from the target's own jump host
// outward: two servers behind different jump hosts never share an origin.
std::string paneOrigin(const ConnectionSpec& target, const std::shared_ptr<const JumpSpec>& chain) {
    std::string origin = endpointOrigin(target.username, target.host, target.port);
    // For a target behind jump host b, which is itself behind c, the result is the target's
    // endpoint, then " via " with b's, then " via " with c's. With no chain the loop does not run
    // and the bare endpoint is left.
    for (const JumpSpec* hop = chain.get(); hop != nullptr; hop = hop->jump().get()) {
        origin += " via " + endpointOrigin(hop->spec().username, hop->spec().host, hop->spec().port);
    }
    return origin;
}

// The connect and the SFTP channel on a built chain. The session is held
// so that a failure, or this coroutine's end with its owner, disconnects it.
asio::awaitable<PaneConnectAnswer> openPaneSession(std::shared_ptr<SSHSession> session, std::string label,
                                                   std::string origin,
                                                   std::function<void(const std::string&)> log) {
    SessionHold hold(session);
    std::shared_ptr<SFTPClient> sftp;
    std::optional<std::string> failure;
    try {
        co_await session->connect();
        sftp = co_await session->openSFTP();
    } catch (const SSHEngineError& error) {
        failure = error.userMessage();
    } catch (...) {
        // Any other exception has no text meant for the user, so the message names only the host's
        // label.
        failure = "Couldn\u2019t open SFTP on \u201c" + label + "\u201d.";
    }
    // Both kinds of failure end here, so the log line and the disconnect are written once. The
    // caller sees only nullopt; the reason goes to the log alone.
    if (failure) {
        if (log) log("Connect failed: " + *failure);
        hold.disconnect();
        co_return std::nullopt;
    }
    if (log) log("Connected to " + label);
    auto provider = std::make_shared<RemoteSFTPProvider>(std::move(sftp), label, std::move(origin));
    // Releasing the hold passes the session on to the answer. Without it, the hold's end would
    // disconnect the session the provider has just been built on.
    co_return PaneConnection{std::move(provider), hold.release()};
}

// The arguments are taken by value because an awaitable starts only when it is awaited, and by
// then the closure that made it may be gone. For the same reason the window is checked inside the
// coroutine and not by its caller.
asio::awaitable<PaneConnectAnswer> connectThroughWindow(QPointer<MainWindowModel> window, HostRecord host,
                                                        std::function<void(const std::string&)> log) {
    if (!window) co_return std::nullopt;
    PaneConnectAnswer answer = co_await window->connectRemoteSFTPPane(std::move(host), std::move(log));
    co_return answer;
}

// The pane is held for the whole task, the tab only weakly. The tab is tested after the wait, so
// one closed meanwhile is simply not activated.
asio::awaitable<void> showHomeTask(QPointer<SFTPTab> tab, std::shared_ptr<PaneModel> left) {
    co_await attachConnectedProvider(homeFolderProvider(), std::move(left));
    if (tab) tab->activate(SFTPTab::Side::left);
}

}  // namespace

// Changes a copy of the list and hands it to setSftpTabs, so the change goes through the setter.
// The new tab is not shown by this; appendNewSFTPTab does that.
std::shared_ptr<SFTPTab> MainWindowModel::addSFTPTab() {
    const auto preferences = env_.app.preferences;
    auto tab = std::make_shared<SFTPTab>(std::make_shared<PaneModel>(QStringLiteral("left"), preferences),
                                         std::make_shared<PaneModel>(QStringLiteral("right"), preferences));
    auto tabs = sftpTabs_;
    tabs.push_back(tab);
    setSftpTabs(std::move(tabs));
    return tab;
}

std::shared_ptr<SFTPTab> MainWindowModel::appendNewSFTPTab() {
    auto tab = addSFTPTab();
    // The content pane refers to the tab by its id, so the tab is put in the list first.
    setPane(ContentPane::sftp(tab->id()));
    return tab;
}

void MainWindowModel::openLocalSFTPTab() { showLocalHome(appendNewSFTPTab()); }

// The two panes are filled by separate tasks: a slow or failed connect on the right does not hold
// up the home folder on the left.
void MainWindowModel::openSFTPForHost(const HostRecord& host) {
    auto tab = appendNewSFTPTab();
    showLocalHome(tab);
    // The host is copied into the closure, since the reference is good only during this call. Each
    // call of the closure makes a new connect with its own copies.
    auto connect = [window = QPointer<MainWindowModel>(this), host, log = sftpConsoleLog(*tab)] {
        return connectThroughWindow(window, host, log);
    };
    const auto& right = tab->right();
    // Connecting from the start: the tab shows so before its task runs.
    right->setConnectingLabel(QString::fromStdString(host.label));
    right->setFailedMessage(std::nullopt);
    spawnOnGui(right.get(),
               connectPane(QPointer<SFTPTab>(tab.get()), right, QString::fromStdString(host.label), std::move(connect)));
}

// In a sandbox the left pane stays as it was created, with no label and no task.
void MainWindowModel::showLocalHome(const std::shared_ptr<SFTPTab>& tab) {
    if (runsSandboxed()) return;
    const auto& left = tab->left();
    left->setConnectingLabel(thisComputerLabel);
    left->setFailedMessage(std::nullopt);
    spawnOnGui(left.get(), showHomeTask(QPointer<SFTPTab>(tab.get()), left));
}

// The returned function may outlive the tab, which it holds weakly; lines that arrive later are
// dropped. The text is copied before it is queued, because the caller's string need not last until
// the GUI thread gets to it.
std::function<void(const std::string&)> MainWindowModel::sftpConsoleLog(SFTPTab& tab) {
    return [tab = QPointer<SFTPTab>(&tab)](const std::string& line) {
        // Lines come from the engine's threads too; the tab is looked at on
        // the GUI thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [tab, text = QString::fromStdString(line)] {
                if (tab) tab->console()->append(text, SFTPConsole::Level::info);
            },
            Qt::QueuedConnection);
    };
}

// None of these callbacks keeps the window alive. Once it is gone, connect answers nullopt and
// openEditor does nothing, while sandboxed uses its own captured probe and does not need the
// window.
SFTPTabCallbacks MainWindowModel::sftpTabCallbacks(SFTPTab& tab) {
    SFTPTabCallbacks callbacks;
    callbacks.connect = [window = QPointer<MainWindowModel>(this), log = sftpConsoleLog(tab)](HostRecord host) {
        return connectThroughWindow(window, std::move(host), log);
    };
    callbacks.sandboxed = [probe = environmentProbe_] { return orrindel::runsSandboxed(probe); };
    callbacks.openEditor = [window = QPointer<MainWindowModel>(this)](std::shared_ptr<FileProvider> provider,
                                                                      std::string path, bool readOnly,
                                                                      std::function<void()> back) {
        if (window) window->openEditorTab(std::move(provider), std::move(path), readOnly, std::move(back));
    };
    return callbacks;
}

asio::awaitable<PaneConnectAnswer> MainWindowModel::connectRemoteSFTPPane(HostRecord host,
                                                                          std::function<void(const std::string&)> log) {
    // Capturing log by reference holds across the waits below, as the parameter lives in the
    // coroutine's frame. An empty log is allowed and makes this a no-op.
    const auto say = [&log](const std::string& line) {
        if (log) log(line);
    };
    // The window's lists as they are now; a reload meanwhile replaces them
    // and leaves these.
    const SidebarLists lists = lists_;
    // These records are read again after the keys have loaded, so lists must stay in the frame
    // until the jump chain is resolved.
    const ConnectRecords records{*lists.hosts, *lists.identities, *lists.keys};

    // A host without an identity, one whose identity is no longer in the records, and one that
    // asks each time all end the same way.
    const IdentityRecord* identity = host.identityId ? records.identity(*host.identityId) : nullptr;
    if (identity == nullptr || identity->authMethod == AuthMethod::prompt) {
        say("Connect failed: \u201c" + host.label +
            "\u201d uses ask-each-time login. Assign a saved identity (key or password) to connect a remote SFTP "
            "pane.");
        co_return std::nullopt;
    }
    // Stays empty for a key login until the keys are loaded. Every path that reaches the spec
    // below has filled it; the others have returned.
    std::optional<SSHAuth> credential;
    const KeyRecord* key = nullptr;
    if (identity->authMethod == AuthMethod::key) {
        key = identity->keyId ? records.key(*identity->keyId) : nullptr;
        if (key == nullptr) {
            say("Connect failed: Identity \u201c" + identity->label + "\u201d has no key assigned.");
            co_return std::nullopt;
        }
    } else {
        // Blanks are a password; only the empty text is none.
        if (!identity->password || identity->password->empty()) {
            say("Connect failed: Identity \u201c" + identity->label + "\u201d has no stored password.");
            co_return std::nullopt;
        }
        credential = SSHAuth::password(*identity->password);
    }

    // Keys are parsed off the GUI thread: the login's own, and the jump hosts'.
    const QPointer<MainWindowModel> self(this);
    const LoadedKeys loaded = co_await loadKeysInBackground(keysForConnect(host, key != nullptr, records));
    // The code below uses this for the verifiers, so a window that closed during the load ends the
    // connect here, without a log line. No wait may be put between this check and the building of
    // the session.
    if (!self) co_return std::nullopt;
    if (key != nullptr) {
        const auto found = loaded.find(key->id);
        // A key absent from the result and one present without a value are both load failures.
        if (found == loaded.end() || !found->second) {
            say("Connect failed: Couldn\u2019t load key for \u201c" + identity->label +
                "\u201d. Re-import it (with its passphrase if encrypted).");
            co_return std::nullopt;
        }
        credential = *found->second;
    }

    auto chain = resolveJumpChain(host, {}, records, loaded, [this] { return makeVerifier(); });
    if (!chain.isOK()) {
        say("Connect failed: " + chain.reason());
        co_return std::nullopt;
    }
    say("Connecting to " + host.label + "\u2026");
    const ConnectionSpec spec{host.address, host.port, identity->username, std::move(*credential), 80, 24};
    // The origin is built from the spec and the chain, not from the label, so two hosts with
    // different labels but the same login, endpoint and hops share one.
    std::string origin = paneOrigin(spec, chain.value());
    auto session = makeSessionChain(spec, makeVerifier(), chain.value(), log, ChainLog::outermost);
    // From here on nothing of the window is used: it may go meanwhile.
    PaneConnectAnswer answer = co_await openPaneSession(std::move(session), host.label, std::move(origin), log);
    co_return answer;
}

}  // namespace orrindel
