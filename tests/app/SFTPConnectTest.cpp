/*
 * Connects SFTP panes of a main window to sshd processes on loopback and checks what the panes,
 * consoles, editors and servers show afterwards. A test stores its hosts first, then opens a
 * window, which loads them. It then starts a connect as a coroutine on the GUI loop, runs the
 * queued key work by hand and spins the loop while answering host-key questions through the
 * bridge. A connection counts as ended once the sshd has no child processes left, so a session
 * that outlives its tab or pane shows up as a failure.
 */
#include "MainWindowTestSupport.hpp"
#include "PaneTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/connecting/HostKeyPromptBridge.hpp>
#include <app/main-window/MainWindowModel.hpp>
#include <app/sftp-panes/PaneConnect.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/sftp-tab/KeptEditorTabs.hpp>

#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferEngine.hpp>
#include <file-transfer/TransferJob.hpp>

#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/ProcessTree.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

// The port is left as hostRecord() set it. A caller that needs a real one, such as storeServer()
// or the "closed" case, sets it before inserting the record.
HostRecord storedHost(std::string id, std::optional<std::string> identity, std::optional<std::string> jump = {}) {
    HostRecord record = hostRecord(id, "V1");
    record.label = "host " + id;
    record.identityId = std::move(identity);
    record.jumpHostId = std::move(jump);
    record.connType = ConnType::ssh;
    record.address = "127.0.0.1";
    return record;
}

// What `secret` holds depends on `method`: the id of a stored key for AuthMethod::key, as "K1" is
// for "I1", and the password text itself for AuthMethod::password.
IdentityRecord storedLogin(std::string id, AuthMethod method, std::optional<std::string> secret = std::nullopt) {
    IdentityRecord record = loginRecord(id, method, std::move(secret));
    record.label = "login " + id;
    record.username = fixtures::defaultLoginUser();
    return record;
}

// Checks as it reads: a line at a level other than info fails the test, and that includes the
// "Connect failed" lines. It uses EXPECT because an ASSERT cannot return from a function that has
// a result.
QStringList consoleText(const SFTPTab& tab) {
    QStringList lines;
    for (const auto& line : tab.console()->lines()) {
        EXPECT_EQ(line.level, SFTPConsole::Level::info) << line.text.toStdString();
        lines.push_back(line.text);
    }
    return lines;
}

// A real vault with the sshd fixtures as stored hosts, logging in with a key
// made by ssh-keygen.
class SFTPConnectTest : public MainWindowFixture {
protected:
    // The vault goes in before anything else because the hosts made by storedHost() belong to
    // "V1".
    void SetUp() override {
        MainWindowFixture::SetUp();
        insert(vaultRecord("V1"));
    }

    // The window is destroyed while the fixture still stands, and settle() then lets the event
    // loop finish what that left behind.
    void TearDown() override {
        model.reset();
        settle();
    }

    // The key login for `server`, stored once.
    void authorize(fixtures::SshdFixture& server) {
        // The first server makes the key pair, and later ones only authorize the same public key.
        // Thus "K1" and "I1" are inserted once however many servers a test stores, and the key
        // goes in before the login that refers to it.
        if (!clientKey) {
            clientKey = server.generateClientKey();
            KeyRecord key = keyRecord("K1");
            key.privatePem = readFile(clientKey->privateKey);
            insert(key);
            insert(storedLogin("I1", AuthMethod::key, "K1"));
        }
        server.authorizeKey(*clientKey);
    }

    // Stores one host entry for a running server. The same server may be stored under several ids,
    // as "T1" and "T2" are. A jump host has to be stored before the host that names it, and
    // authorize() comes first so that "I1" exists when the host refers to it.
    void storeServer(fixtures::SshdFixture& server, std::string id, std::optional<std::string> jump = {},
                     std::string login = "I1") {
        authorize(server);
        HostRecord record = storedHost(std::move(id), std::move(login), std::move(jump));
        // The port is the one the running fixture listens on, so the server must be up before its
        // host is stored.
        record.port = server.port();
        insert(record);
    }

    // Call it after the hosts are stored, since loaded() looks them up in the list this window has
    // read.
    MainWindowModel& openWindow() {
        model = loadedModel(keys);
        // The probe reads `sandboxed` each time it is asked, not when it is set. With the default
        // of true, the left pane does not open the local home by itself.
        model->setEnvironmentProbe([this](const char*) { return sandboxed; });
        return *model;
    }

    // A window whose unsaved editors wait in `kept` while it is gone, as the
    // application's windows do over a lock.
    MainWindowModel& openWindowKeeping(std::shared_ptr<KeptEditorTabs> kept) {
        MainWindowEnvironment withKept = environment();
        withKept.keptEditors = std::move(kept);
        model = std::make_unique<MainWindowModel>(database(), withKept);
        model->setKeyQueue(keys);
        model->setEnvironmentProbe([this](const char*) { return sandboxed; });
        // The counter runs on from one window to the next, so the wait is relative: with 3
        // reconciles so far, it waits for the 4th. It is read before the reload starts, so that a
        // quick reconcile is not missed.
        const int before = recording.reconciles;
        model->startReload();
        EXPECT_TRUE(waitForReconciles(before + 1));
        return *model;
    }

    // Saves `editor` as its Save button does, loading keys and trusting
    // every key asked about, and answers whether the text was written.
    bool saveTrusting(EditorTab& editor) {
        // The outcome is shared with the coroutine, which may still write to it if the wait below
        // times out and this function returns first.
        auto outcome = std::make_shared<Outcome<bool>>();
        spawnOnGui(&editor, recordOutcome(editor.save(), outcome));
        // The key queue is run on every turn, because a save on a lost connection gets to loading
        // the key only once it has begun to connect again.
        EXPECT_TRUE(spinUntil([&] {
            keys.runAll();
            if (const auto pending = bridge().pending()) bridge().respond(pending->id, true);
            return outcome->done;
        }, 30000));
        settle();
        // A save that did not finish in time has no value and counts as not written.
        return outcome->value.value_or(false);
    }

    // Throws when the window has no such host, so a mistyped id ends the test here and not in a
    // connect with a wrong record.
    const HostRecord& loaded(const std::string& id) const {
        for (const HostRecord& record : model->hosts()) {
            if (record.id == id) return record;
        }
        throw std::out_of_range(id);
    }

    HostKeyPromptBridge& bridge() { return *recording.hostKeys(); }

    // Trusts every key asked about until `done`.
    bool trustUntil(const std::function<bool()>& done) {
        // Answers one pending question per turn, so a chain that asks first for the jump host and
        // then for the target gets through. False means that 20 seconds passed without `done`
        // holding.
        return spinUntil([&] {
            if (const auto pending = bridge().pending()) bridge().respond(pending->id, true);
            return done();
        }, 20000);
    }

    // Runs one connect with the tab's console as its log, answering trust
    // questions with `trust`, and hands back its answer.
    PaneConnectAnswer connect(const std::string& hostID, SFTPTab& tab, bool trust = true) {
        auto outcome = std::make_shared<Outcome<PaneConnectAnswer>>();
        // An answer that is set holds a pair: the provider a pane shows, and the session that a
        // tab must take with addSession() for its close to end the connection.
        spawnOnGui(recordOutcome(model->connectRemoteSFTPPane(loaded(hostID), MainWindowModel::sftpConsoleLog(tab)),
                                 outcome));
        // Runs the key loading the connect has just queued. Nothing else runs this queue, so
        // without this call the connect would wait until the timeout.
        keys.runAll();
        EXPECT_TRUE(spinUntil([&] {
            // `trust` answers every question of the chain alike, so a case that rejects a target
            // behind a jump host would already stop at the jump host.
            if (const auto pending = bridge().pending()) bridge().respond(pending->id, trust);
            return outcome->done;
        }, 30000));
        settle();
        // Two layers of optional become one: a connect that timed out and one that failed both
        // come back as an empty answer.
        return outcome->value.value_or(std::nullopt);
    }

    static bool noConnectionsTo(const fixtures::SshdFixture& server) {
        // sshd serves each connection in a child process, so no descendants means no open
        // connection. The children exit a little after the client hangs up, hence the polling.
        return spinUntil([&] { return fixtures::descendantsOf(server.pid()).empty(); }, 15000);
    }

    // The tab belongs to the test and not to a window. Closing the window does not close it, so a
    // test that adds sessions to it has to call close() itself.
    std::shared_ptr<SFTPTab> newTab() {
        return std::make_shared<SFTPTab>(std::make_shared<PaneModel>(QStringLiteral("left"), app->sharedPreferences()),
                                         std::make_shared<PaneModel>(QStringLiteral("right"), app->sharedPreferences()));
    }

    // Declared before `model`, so the queue outlives the window that uses it.
    ManualBackgroundQueue keys;
    std::unique_ptr<MainWindowModel> model;
    std::optional<fixtures::KeyPair> clientKey;
    bool sandboxed = true;
};

TEST_F(SFTPConnectTest, EachFailureWritesItsReasonAndLeavesNoConnection) {
    fixtures::SshdFixture server;
    fixtures::SshdConfig notSftp;
    // Login to this server works, but its SFTP subsystem prints a line of text and exits, so the
    // failure comes after the SSH session is already up.
    notSftp.sftpSubsystem = "/bin/echo not an sftp server";
    fixtures::SshdFixture broken(notSftp);
    fixtures::SshdFixture untrusted;
    storeServer(server, "J");
    // Goes through "J", so the failing connect has two connections to end, one to each server.
    // This is why `server` is checked at the end as well.
    storeServer(broken, "broken", "J");
    storeServer(untrusted, "untrusted");
    // Records pointing at records that are gone, as a window's lists can
    // hold them between a deletion and its reload.
    database().dbQueue()->read([](Connection& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        return 0;
    });
    insert(keyRecord("K-bad"));  // its text is no key
    for (const IdentityRecord& identity :
         {storedLogin("ask", AuthMethod::prompt), storedLogin("nokey", AuthMethod::key),
          storedLogin("gonekey", AuthMethod::key, "K-gone"), storedLogin("badkey", AuthMethod::key, "K-bad"),
          storedLogin("empty", AuthMethod::password, ""), storedLogin("blanks", AuthMethod::password, "   ")}) {
        insert(identity);
    }
    HostRecord closed = storedHost("closed", "I1");
    // Nothing listens on this port, so the connection is refused before any host key or login
    // comes into play.
    closed.port = fixtures::findFreeLoopbackPort();
    // "gone" names a login and "gonekey" a key that do not exist, while "loop" names itself as its
    // jump host, the shortest loop there is.
    for (const HostRecord& record :
         {storedHost("none", std::nullopt), storedHost("gone", "deleted"), storedHost("ask", "ask"),
          storedHost("nokey", "nokey"), storedHost("gonekey", "gonekey"), storedHost("badkey", "badkey"),
          storedHost("empty", "empty"), storedHost("loop", "I1", "loop"), closed}) {
        insert(record);
    }
    HostRecord blanks = storedHost("blanks", "blanks");
    // Three spaces are a password like any other: unlike the empty one of "empty", it is sent to
    // the server, which turns it down. The host therefore needs the port of a running server.
    blanks.port = server.port();
    insert(blanks);
    const std::string ask = "Connect failed: \u201chost %1\u201d uses ask-each-time login. Assign a saved identity "
                            "(key or password) to connect a remote SFTP pane.";
    MainWindowModel& window = openWindow();

    struct Case {
        const char* hostID;
        bool trust;
        // The console's lines; a line ending in "*" is a prefix, "•*" stands
        // for the session's progress lines.
        std::vector<std::string> lines;
    };
    const auto askLine = [&](const std::string& id) { return QString::fromStdString(ask).arg(QString::fromStdString(id)).toStdString(); };
    // The cases with a single line fail on the stored records alone, before "Connecting to" is
    // written. The others get as far as the network. "untrusted" has a server of its own that no
    // earlier case has connected to, so its key is still unknown and the question is really asked.
    const std::vector<Case> cases{
        {"none", true, {askLine("none")}},
        {"gone", true, {askLine("gone")}},
        {"ask", true, {askLine("ask")}},
        {"nokey", true, {"Connect failed: Identity \u201clogin nokey\u201d has no key assigned."}},
        {"gonekey", true, {"Connect failed: Identity \u201clogin gonekey\u201d has no key assigned."}},
        {"badkey", true,
         {"Connect failed: Couldn\u2019t load key for \u201clogin badkey\u201d. Re-import it (with its passphrase if "
          "encrypted)."}},
        {"empty", true, {"Connect failed: Identity \u201clogin empty\u201d has no stored password."}},
        {"loop", true, {"Connect failed: The jump-host chain has a loop."}},
        {"closed", true, {"Connecting to host closed\u2026", "•*", "Connect failed: *"}},
        {"blanks", true,
         {"Connecting to host blanks\u2026", "•*", "Connect failed: *check the username and password*"}},
        {"untrusted", false,
         {"Connecting to host untrusted\u2026", "•*", "Connect failed: Host key verification was rejected."}},
        {"broken", true, {"Connecting to host broken\u2026", "•*", "Connect failed: *"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostID);
        auto tab = newTab();
        const PaneConnectAnswer answer = connect(c.hostID, *tab, c.trust);
        EXPECT_FALSE(answer);
        const QStringList lines = consoleText(*tab);
        // The session's own lines sit between the first and the last.
        QStringList shown;
        for (const QString& line : lines) {
            if (line.startsWith(QStringLiteral("\u2022"))) {
                // A run of progress lines becomes one entry, since their number may vary.
                // "Connecting", two bullets and "Connect failed" give three entries; without a
                // bullet there would be two, and the size check would fail.
                if (shown.isEmpty() || shown.back() != QStringLiteral("•*")) shown.push_back(QStringLiteral("•*"));
            } else {
                shown.push_back(line);
            }
        }
        ASSERT_EQ(static_cast<std::size_t>(shown.size()), c.lines.size()) << lines.join('\n').toStdString();
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const QString want = QString::fromStdString(c.lines[i]);
            const QString got = shown[static_cast<int>(i)];
            if (want == QStringLiteral("•*")) continue;
            // "Connect failed: *" splits into the prefix and an empty text, which any line
            // contains. With "check the username and password" between two stars, the second part
            // must also occur in the line.
            const QStringList parts = want.split('*');
            if (parts.size() == 1) {
                EXPECT_EQ(got, want);
            } else {
                EXPECT_TRUE(got.startsWith(parts.front()) && got.contains(parts.value(1))) << got.toStdString();
                // A bare "Connect failed: " would pass the prefix check. Its 16 characters must be
                // followed by at least one more.
                EXPECT_GT(got.size(), parts.front().size()) << "no reason given";
            }
        }
    }
    EXPECT_TRUE(noConnectionsTo(server));
    EXPECT_TRUE(noConnectionsTo(broken));
    EXPECT_TRUE(noConnectionsTo(untrusted));
    (void)window;
}

TEST_F(SFTPConnectTest, TheHostsSFTPTabListsTheServersHomeOnTheRightAndTheLocalHomeOnTheLeft) {
    fixtures::SshdFixture server;
    storeServer(server, "H");
    fixtures::TempDir home{"orrindel-home-"};
    std::ofstream(home.path() / "local-note.txt") << "x";
    const QByteArray savedHome = qgetenv("HOME");
    // Set before the tab opens, because the left pane finds the local home through HOME. The
    // temporary folder gives it a path the test knows.
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    sandboxed = false;
    MainWindowModel& window = openWindow();
    window.openSFTPForHost(loaded("H"));
    ASSERT_EQ(window.sftpTabs().size(), 1u);
    const auto tab = window.sftpTabs().front();
    EXPECT_EQ(window.pane(), ContentPane::sftp(tab->id()));
    const auto right = tab->right();
    // The label shows at once, before any key is loaded or question answered, and it is gone once
    // the pane has its provider.
    EXPECT_EQ(right->connectingLabel(), std::optional<QString>(QStringLiteral("host H")));
    // The account's home may hold only hidden files.
    right->setShowHidden(true);
    keys.runAll();
    // A provider alone is not enough: the pane has to have left "/" and finished loading, or the
    // checks below would read a listing that is still on its way.
    ASSERT_TRUE(trustUntil([&] { return right->provider() && right->path() != "/" && !right->isLoading(); }))
        << consoleText(*tab).join('\n').toStdString();
    qputenv("HOME", savedHome);

    EXPECT_FALSE(right->connectingLabel());
    EXPECT_FALSE(right->failedMessage());
    EXPECT_EQ(right->provider()->label(), "host H");
    EXPECT_EQ(right->provider()->origin(), fixtures::defaultLoginUser() + "@127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(tab->label(), QStringLiteral("host H"));
    ASSERT_EQ(tab->sessions().size(), 1u);
    // The server's home, as REALPATH of "." names it.
    const std::string serverHome = run(*right, right->provider()->homePath());
    EXPECT_EQ(right->path(), serverHome);
    // Going to the home folder is no step of the user's, so there is nothing to go back to.
    EXPECT_TRUE(right->backStack().empty());
    EXPECT_TRUE(right->forwardStack().empty());
    ASSERT_FALSE(right->visibleEntries().empty());
    EXPECT_EQ(right->cursorPath(), std::optional<std::string>(right->visibleEntries().front().path));

    const auto left = tab->left();
    ASSERT_TRUE(left->provider());
    EXPECT_EQ(left->path(), home.path().string());
    EXPECT_EQ(tab->activeSide(), SFTPTab::Side::left);
    const QStringList lines = consoleText(*tab);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), QStringLiteral("Connecting to host H\u2026"));
    EXPECT_EQ(lines.back(), QStringLiteral("Connected to host H"));
    for (int i = 1; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith(QStringLiteral("\u2022")));

    // Closing the tab ends its connection.
    window.closeSFTPTab(tab);
    EXPECT_TRUE(noConnectionsTo(server));
}

TEST_F(SFTPConnectTest, AnSFTPOnlyAccountListsItsHomeAndCopiesBothWaysWithoutAShell) {
    // ForceCommand replaces whatever the client asks to run, so a connect that needed a shell or a
    // command of its own would fail here.
    fixtures::SshdFixture server(fixtures::SshdConfig{.options = {"PermitTTY no", "ForceCommand internal-sftp"}});
    storeServer(server, "H");
    fixtures::TempDir local{"orrindel-local-"};
    // The upload lands in the account's real home, so the process id keeps runs side by side from
    // writing the same file.
    const std::string name = "sftp-only-" + std::to_string(::getpid()) + ".bin";
    std::string content;
    // Counts up as "0,1,2," so that a block lost or put in the wrong place changes the content.
    // The loop stops after 51851, at 300,002 bytes.
    for (int i = 0; content.size() < 300'000; ++i) content += std::to_string(i) + ',';
    std::ofstream(local.path() / name, std::ios::binary) << content;
    MainWindowModel& window = openWindow();
    window.openSFTPForHost(loaded("H"));
    ASSERT_EQ(window.sftpTabs().size(), 1u);
    const auto tab = window.sftpTabs().front();
    const auto right = tab->right();
    right->setShowHidden(true);
    keys.runAll();
    ASSERT_TRUE(trustUntil([&] { return right->provider() && right->path() != "/" && !right->isLoading(); }))
        << consoleText(*tab).join('\n').toStdString();
    EXPECT_FALSE(right->failedMessage());
    const std::shared_ptr<FileProvider> remote = right->provider();
    const std::string home = run(*right, remote->homePath());
    EXPECT_EQ(right->path(), home);

    const auto mine = std::make_shared<LocalFileProvider>(local.path().string(), false);
    const auto copy = [&](TransferJob job) {
        // The id is taken before the job is moved into the engine. It finds the right job when the
        // second copy runs and the first may still be listed.
        const std::string id = job.id;
        tab->engine()->enqueue(std::move(job));
        spawnOnGui(tab.get(), tab->engine()->run());
        return spinUntil([&] {
            for (const TransferJob& queued : tab->engine()->jobs()) {
                // Only a completed job ends the wait. One that fails leaves it spinning for the
                // full 20 seconds, and copy() then returns false.
                if (queued.id == id) return queued.state == TransferState::completed;
            }
            return false;
        }, 20000);
    };
    const std::string there = home + "/" + name;
    ASSERT_TRUE(copy(TransferJob::make(mine, (local.path() / name).string(), remote, there, content.size(),
                                       ConflictPolicy::overwrite)));
    run(*right, right->refresh());
    const auto listed = std::find_if(right->visibleEntries().begin(), right->visibleEntries().end(),
                                     [&](const FileEntry& entry) { return entry.path == there; });
    ASSERT_NE(listed, right->visibleEntries().end());
    // A copy of the entry, because the delete further down needs it after the pane's list may have
    // changed.
    const FileEntry uploaded = *listed;
    EXPECT_EQ(uploaded.size, content.size());
    const auto back = local.path() / "back.bin";
    ASSERT_TRUE(copy(TransferJob::make(remote, there, mine, back.string(), content.size(), ConflictPolicy::overwrite)));
    std::ifstream in(back, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == content) << "the copy back differs";
    run(*right, remote->deleteEntry(uploaded));

    window.closeSFTPTab(tab);
    EXPECT_TRUE(noConnectionsTo(server));
    // Only the SFTP channel: no terminal, no shell.
    const std::string log = server.logText();
    // A single session channel has served the listing, both copies and the delete. The log is read
    // after the connection has ended, so it covers all of it.
    EXPECT_EQ(testing::occurrences(log, "ctype session"), 1u) << log;
    EXPECT_EQ(testing::occurrences(log, "req pty-req"), 0u);
    EXPECT_EQ(testing::occurrences(log, "Starting session: shell"), 0u);
}

TEST_F(SFTPConnectTest, ALocalTabOpensTheHomeFolderOnTheLeftUnlessSandboxed) {
    fixtures::TempDir home{"orrindel-home-"};
    std::ofstream(home.path() / "note.txt") << "x";
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    MainWindowModel& window = openWindow();
    // Present with any value, the empty one included, the variable keeps
    // both choosers.
    std::vector<std::string> asked;
    for (const bool sandbox : {true, false}) {
        SCOPED_TRACE(sandbox);
        window.setEnvironmentProbe([&asked, sandbox](const char* name) {
            asked.emplace_back(name);
            return sandbox;
        });
        window.openLocalSFTPTab();
        const auto tab = window.sftpTabs().back();
        // The right side is made active first, so that the two cases can be told apart: sandboxed,
        // the tab stays on the right; otherwise opening the home moves it to the left.
        tab->activate(SFTPTab::Side::right);
        const auto left = tab->left();
        if (sandbox) {
            settle();
            EXPECT_FALSE(left->connectingLabel());
            EXPECT_FALSE(left->provider());
            EXPECT_EQ(tab->activeSide(), SFTPTab::Side::right);
        } else {
            EXPECT_EQ(left->connectingLabel(), std::optional<QString>(QStringLiteral("This Computer")));
            // The cursor is set once the listing is in, so waiting for it also covers the provider
            // and the path.
            ASSERT_TRUE(spinUntil([&] { return left->cursorPath().has_value(); }));
            EXPECT_FALSE(left->connectingLabel());
            EXPECT_EQ(left->path(), home.path().string());
            EXPECT_EQ(left->cursorPath(), std::optional<std::string>((home.path() / "note.txt").string()));
            EXPECT_EQ(tab->activeSide(), SFTPTab::Side::left);
        }
        EXPECT_FALSE(tab->right()->provider());
    }
    qputenv("HOME", savedHome);
    // One question per tab opened, and about this one variable only.
    EXPECT_EQ(asked, (std::vector<std::string>{"APP_SANDBOX_CONTAINER_ID", "APP_SANDBOX_CONTAINER_ID"}));
}

TEST_F(SFTPConnectTest, OneServerBehindTwoJumpHostsHasTwoOrigins) {
    fixtures::SshdFixture target;
    fixtures::SshdFixture jump1;
    fixtures::SshdFixture jump2;
    storeServer(jump1, "J1");
    storeServer(jump2, "J2");
    storeServer(target, "T1", "J1");
    storeServer(target, "T2", "J2");
    MainWindowModel& window = openWindow();
    const std::string user = fixtures::defaultLoginUser();
    const auto at = [&](const fixtures::SshdFixture& s) { return user + "@127.0.0.1:" + std::to_string(s.port()); };
    auto tab = newTab();
    const auto first = connect("T1", *tab);
    const auto second = connect("T2", *tab);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->first->origin(), at(target) + " via " + at(jump1));
    EXPECT_EQ(second->first->origin(), at(target) + " via " + at(jump2));
    // The same path reached through different jump hosts must not share an editor, as the same
    // address behind two gateways can be two machines.
    EXPECT_NE(MainWindowModel::editorKey(*first->first, "/etc/hostname"),
              MainWindowModel::editorKey(*second->first, "/etc/hostname"));
    // `first` and `second` still hold the providers and sessions, so it is the tab's close() that
    // has to end the connections, not their release.
    tab->addSession(first->second);
    tab->addSession(second->second);
    tab->close();
    EXPECT_TRUE(noConnectionsTo(target));
    EXPECT_TRUE(noConnectionsTo(jump1));
    EXPECT_TRUE(noConnectionsTo(jump2));
    (void)window;
}

TEST_F(SFTPConnectTest, AConnectEndingAfterTheTabClosedOrThePaneMovedOnLeavesNoSession) {
    fixtures::SshdFixture server;
    storeServer(server, "H");
    fixtures::TempDir local{"orrindel-local-"};
    MainWindowModel& window = openWindow();
    struct Case {
        const char* name;
        bool closeTab;
    };
    for (const Case c : {Case{"tab closed", true}, Case{"pane reset and opened locally", false}}) {
        SCOPED_TRACE(c.name);
        // A key not trusted yet holds the connect at its question.
        executeSql("DELETE FROM " + std::string(KnownHostRecord::tableName));
        // The first case ends with the key trusted. Without the delete above, the second would
        // connect without a question and there would be nothing to hold it.
        window.openSFTPForHost(loaded("H"));
        const auto tab = window.sftpTabs().back();
        const auto right = tab->right();
        keys.runAll();
        // Held at the trust question.
        ASSERT_TRUE(spinUntil([&] { return bridge().pending().has_value(); }, 20000));
        if (c.closeTab) {
            window.closeSFTPTab(tab);
        } else {
            right->reset();
            run(*right, attach(right, std::make_shared<LocalFileProvider>(local.path().string(), false)));
        }
        // Answered only after the tab or pane has changed, so the connect succeeds with nowhere to
        // go. The console line awaited next proves that it did succeed and was not simply cut off.
        bridge().respond(bridge().pending()->id, true);
        ASSERT_TRUE(spinUntil([&] { return consoleText(*tab).contains(QStringLiteral("Connected to host H")); }, 20000));
        settle();
        EXPECT_TRUE(tab->sessions().empty());
        EXPECT_TRUE(noConnectionsTo(server));
        if (!c.closeTab) {
            // The late connect must leave the local provider in place and set neither an error nor
            // a label on a pane that has moved on.
            ASSERT_TRUE(right->provider());
            EXPECT_FALSE(right->provider()->isRemote());
            EXPECT_EQ(right->path(), local.path().string());
            EXPECT_FALSE(right->failedMessage());
            EXPECT_FALSE(right->connectingLabel());
        }
    }
}

TEST_F(SFTPConnectTest, AnEditorKeptOverALockConnectsItsHostAgainToSaveAndThenGoesBackToItsFolder) {
    fixtures::SshdFixture server;
    storeServer(server, "H");
    fixtures::TempDir folder{"orrindel-kept-"};
    const std::filesystem::path file = folder.path() / "notes.txt";
    std::ofstream(file) << "before\n";
    const passwd* login = ::getpwnam(fixtures::defaultLoginUser().c_str());
    ASSERT_NE(login, nullptr);
    // The server reads and writes as the login account, so both the folder and the file are handed
    // to it. When the test runs as another user, this needs the right to change owners.
    ASSERT_EQ(::chown(folder.path().c_str(), login->pw_uid, login->pw_gid), 0);
    ASSERT_EQ(::chown(file.c_str(), login->pw_uid, login->pw_gid), 0);
    const auto kept = std::make_shared<KeptEditorTabs>();

    // An editor opened from a file-browser tab, typed in, then the lock: the
    // window keeps the editor and goes, and the tab's connection with it.
    MainWindowModel& first = openWindowKeeping(kept);
    const auto browser = newTab();
    const auto connection = connect("H", *browser);
    ASSERT_TRUE(connection);
    browser->addSession(connection->second);
    first.openEditorTab(connection->first, file.string(), false);
    const auto editor = first.editorTabs().back();
    auto loading = std::make_shared<Outcome<Nothing>>();
    spawnOnGui(editor.get(), recordOutcome(editor->load(), loading));
    ASSERT_TRUE(spinUntil([&] { return loading->done; }));
    editor->setText(QStringLiteral("typed before the lock\n"));
    // Has to come while the window still holds the editor. `kept` belongs to the test, so it
    // carries the editor over to the next window.
    first.keepUnsavedEditors();
    browser->close();
    // The new window must meet a connection that is really gone, or the save would write over the
    // old one and reconnect nothing.
    ASSERT_TRUE(spinUntil([&] { return !connection->first->isConnected(); }));
    model.reset();

    MainWindowModel& second = openWindowKeeping(kept);
    ASSERT_EQ(second.editorTabs().size(), 1u);
    // The very same object comes back, not a new editor on the same file, so the typed text is
    // still in it.
    EXPECT_EQ(second.editorTabs().front(), editor);
    EXPECT_EQ(editor->status(), QStringLiteral("Not connected to the server."));
    EXPECT_FALSE(second.canReturnFromEditor(editor->id()));

    // Save connects the host again, as its "SFTP" does, then writes.
    ASSERT_TRUE(saveTrusting(*editor)) << (editor->status() ? editor->status()->toStdString() : "");
    EXPECT_EQ(readFile(file), "typed before the lock\n");
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(editor->status(), std::nullopt);
    ASSERT_EQ(second.sftpTabs().size(), 1u);
    const auto reached = second.sftpTabs().front();
    EXPECT_NE(second.pane(), ContentPane::sftp(reached->id())) << "the new tab waits behind the editor";

    // Back to dir: that tab, on the file's folder.
    ASSERT_TRUE(second.canReturnFromEditor(editor->id()));
    second.returnFromEditor(editor);
    EXPECT_EQ(second.pane(), ContentPane::sftp(reached->id()));
    EXPECT_TRUE(spinUntil([&] {
        return reached->right()->path() == folder.path().string() && !reached->right()->isLoading();
    }));

    // Its host deleted and its connection gone: the save says why and the
    // text stays.
    second.closeSFTPTab(reached);
    // The editor holds on to its provider after the tab has closed. Once that reports the loss, a
    // save has to look for the host again.
    ASSERT_TRUE(spinUntil([&] { return !editor->provider()->isConnected(); }));
    executeSql("DELETE FROM " + std::string(HostRecord::tableName));
    // The row is deleted behind the window's back, so its host list has to be read again before
    // the save can find the host missing.
    reload(second);
    editor->setText(QStringLiteral("after the host went\n"));
    EXPECT_FALSE(saveTrusting(*editor));
    EXPECT_EQ(editor->status(), QStringLiteral("This file's host is no longer in the vault."));
    EXPECT_EQ(editor->text(), QStringLiteral("after the host went\n"));
    EXPECT_TRUE(editor->isDirty());
    // The failed save has left the file as the last good one wrote it, and opened no tab for a
    // host it could not find.
    EXPECT_EQ(readFile(file), "typed before the lock\n");
    EXPECT_TRUE(second.sftpTabs().empty());
}

}  // namespace
}  // namespace orrindel::test
