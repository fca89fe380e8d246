#include "MainWindowTestSupport.hpp"
#include "PaneTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/connecting/HostKeyPromptBridge.hpp>
#include <app/connecting/JumpChain.hpp>
#include <app/forwarding/ForwardingBuilders.hpp>
#include <app/forwarding/HostForward.hpp>
#include <app/main-window/MainWindowModel.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-panes/PaneConnect.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/terminal/TerminalTab.hpp>

#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TestAccount.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

HostRecord host(std::string id, std::optional<std::string> identity = std::nullopt,
                std::optional<std::string> jump = std::nullopt, ConnType type = ConnType::ssh) {
    HostRecord record = hostRecord(id, "V1");
    record.label = "host " + id;
    record.identityId = std::move(identity);
    record.jumpHostId = std::move(jump);
    record.connType = type;
    return record;
}

IdentityRecord login(std::string id, AuthMethod method, std::optional<std::string> secret = std::nullopt) {
    IdentityRecord record = loginRecord(id, method, std::move(secret));
    record.label = "login " + id;
    return record;
}

std::string fingerprintOf(const fixtures::KeyPair& key) {
    const auto line = key.algorithmAndBlob();
    return HostKeyFingerprint::sha256(base64Decode(line.substr(line.find(' ') + 1)).value());
}

TEST(JumpChainTest, TheFirstFailingCheckFromTheTargetOutwardsGivesTheSentence) {
    const std::vector<IdentityRecord> identities{
        login("pw", AuthMethod::password, "secret"), login("empty", AuthMethod::password, ""),
        login("nopw", AuthMethod::password),         login("ask", AuthMethod::prompt),
        login("nokey", AuthMethod::key),             login("gonekey", AuthMethod::key, "K-gone"),
        login("badkey", AuthMethod::key, "K-bad"),
    };
    const std::vector<KeyRecord> keys{keyRecord("K-bad")};
    const LoadedKeys loaded{{"K-bad", std::nullopt}};
    const auto jumpVia = [](std::string login) { return host("J", std::move(login)); };
    const std::string cantUse = "Jump host \u201chost J\u201d can't be used: ";
    struct Case {
        const char* name;
        std::vector<HostRecord> hosts;  // the first is the target
        std::string sentence;           // empty: resolves
    };
    HostRecord probe = host("test-probe", std::nullopt, "deleted");
    probe.label.clear();
    const std::vector<Case> cases{
        {"itself", {host("H", "pw", "H")}, "The jump-host chain has a loop."},
        {"a ring of two", {host("A", "pw", "B"), host("B", "pw", "A")}, "The jump-host chain has a loop."},
        {"itself, asking each time", {host("H", "ask", "H")},
         "Jump host \u201chost H\u201d can't be used: it uses ask-each-time auth, which a jump host can't use."},
        {"a deleted jump host", {host("H", "pw", "gone")},
         "\u201chost H\u201d points at a jump host that was deleted. Edit it to fix."},
        {"the probe host", {probe}, "\u201c\u201d points at a jump host that was deleted. Edit it to fix."},
        {"a telnet jump host", {host("H", "pw", "J"), host("J", "pw", std::nullopt, ConnType::telnet)},
         "A jump host must be an SSH host."},
        {"no login", {host("H", "pw", "J"), host("J")}, cantUse + "set a saved identity (key or password)."},
        {"a deleted login", {host("H", "pw", "J"), jumpVia("gone")}, cantUse + "set a saved identity (key or password)."},
        {"ask each time", {host("H", "pw", "J"), jumpVia("ask")},
         cantUse + "it uses ask-each-time auth, which a jump host can't use."},
        {"an empty password", {host("H", "pw", "J"), jumpVia("empty")}, cantUse + "its identity has no stored password."},
        {"no password", {host("H", "pw", "J"), jumpVia("nopw")}, cantUse + "its identity has no stored password."},
        {"no key", {host("H", "pw", "J"), jumpVia("nokey")}, cantUse + "its identity has no key."},
        {"a deleted key", {host("H", "pw", "J"), jumpVia("gonekey")}, cantUse + "its identity has no key."},
        {"a key that won't load", {host("H", "pw", "J"), jumpVia("badkey")}, cantUse + "its key couldn't be loaded."},
        {"the far hop fails", {host("H", "ask", "J"), host("J", "pw", "K"), host("K", "ask")},
         "Jump host \u201chost K\u201d can't be used: it uses ask-each-time auth, which a jump host can't use."},
    };
    for (const Case& c : cases) {
        const ConnectRecords records{c.hosts, identities, keys};
        const auto chain = resolveJumpChain(c.hosts.front(), {}, records, loaded, [] { return testing::trustingVerifier(); });
        ASSERT_FALSE(chain.isOK()) << c.name;
        EXPECT_EQ(chain.reason(), c.sentence) << c.name;
    }

    // H → J1 → J2: the head is H's own jump host, the last hop has none.
    const std::vector<HostRecord> hosts{host("H", "ask", "J1"), host("J1", "pw", "J2"), host("J2", "pw")};
    const auto chain = resolveJumpChain(hosts.front(), {}, {hosts, identities, keys}, loaded,
                                        [] { return testing::trustingVerifier(); });
    ASSERT_TRUE(chain.isOK());
    ASSERT_TRUE(chain.value());
    EXPECT_EQ(chain.value()->spec().auth.passwordText(), "secret");
    ASSERT_TRUE(chain.value()->jump());
    EXPECT_EQ(chain.value()->jump()->jump(), nullptr);
}

class ConnectFlowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        insert(vaultRecord("V1"));
    }

    void TearDown() override {
        model.reset();
        while (!sessions.tabs().empty()) sessions.close(sessions.tabs().front()->id());
        settle();
    }

    MainWindowModel& openWindow() {
        model = loadedModel(keys);
        return *model;
    }

    const HostRecord& loaded(const std::string& id) const {
        for (const HostRecord& record : model->hosts()) {
            if (record.id == id) return record;
        }
        throw std::out_of_range(id);
    }

    HostKeyPromptBridge& bridge() { return *recording.hostKeys(); }

    std::vector<KnownHostRecord> knownHosts() {
        return database().dbQueue()->read([](Connection& db) { return fetchAllRecords<KnownHostRecord>(db); });
    }

    ManualBackgroundQueue keys;
    std::unique_ptr<MainWindowModel> model;
};

TEST_F(ConnectFlowTest, HostsWithoutAUsableLoginAskForOneAndBrokenOnesGoToTheirEditor) {
    // Records that point at records that are gone, as a window's lists can
    // hold them between a deletion and its reload.
    database().dbQueue()->read([](Connection& db) {
        db.execute("PRAGMA foreign_keys = OFF");
        return 0;
    });
    insert(keyRecord("K-bad"));  // its text is no key
    for (const IdentityRecord& identity :
         {login("ask", AuthMethod::prompt), login("empty", AuthMethod::password, ""),
          login("nopw", AuthMethod::password), login("badkey", AuthMethod::key, "K-bad"),
          login("gonekey", AuthMethod::key, "K-gone"), login("pw", AuthMethod::password, "secret")}) {
        insert(identity);
    }
    for (const HostRecord& record : {host("none"), host("gone", "deleted"), host("ask", "ask"), host("empty", "empty"),
                                     host("nopw", "nopw"), host("badkey", "badkey"), host("gonekey", "gonekey"),
                                     host("jumpgone", "pw", "deleted")}) {
        insert(record);
    }
    MainWindowModel& window = openWindow();
    struct Case {
        const char* hostID;
        std::optional<SidebarSheet::Kind> sheet;
        std::optional<QString> error;
    };
    const std::vector<Case> cases{
        {"none", SidebarSheet::Kind::connect, {}},
        {"ask", SidebarSheet::Kind::connect, {}},
        {"empty", SidebarSheet::Kind::connect, {}},
        {"nopw", SidebarSheet::Kind::connect, {}},
        {"gone", SidebarSheet::Kind::editHost, {}},
        {"gonekey", SidebarSheet::Kind::editHost, {}},
        {"badkey", {}, QStringLiteral("Couldn't load key \u201cdeploy key\u201d. Re-import it (with its passphrase if encrypted).")},
        {"jumpgone", SidebarSheet::Kind::editHost, {}},
    };
    for (const Case& c : cases) {
        window.setSheet(std::nullopt);
        window.setConnectError(std::nullopt);
        window.connectHost(loaded(c.hostID));
        keys.runAll();
        EXPECT_EQ(window.sheet() ? std::optional(window.sheet()->kind()) : std::nullopt, c.sheet) << c.hostID;
        EXPECT_EQ(window.connectError(), c.error) << c.hostID;
        EXPECT_TRUE(sessions.tabs().empty()) << c.hostID;
    }
    // Called on its own (the editor check passed earlier), a login that is gone asks.
    window.setSheet(std::nullopt);
    window.connectSSH(loaded("gone"));
    ASSERT_TRUE(window.sheet());
    EXPECT_EQ(window.sheet()->kind(), SidebarSheet::Kind::connect);
}

TEST_F(ConnectFlowTest, TelnetMovesOffTheSSHPortAndALocalShellTakesTheLabel) {
    struct Case {
        std::int64_t stored;
        std::int64_t used;
    };
    const std::vector<Case> cases{{22, 23}, {2323, 2323}, {23, 23}};
    for (const Case& c : cases) {
        HostRecord record = host("T" + std::to_string(c.stored), std::nullopt, std::nullopt, ConnType::telnet);
        record.address = "127.0.0.1";
        record.port = c.stored;
        insert(record);
    }
    HostRecord local = host("L", std::nullopt, std::nullopt, ConnType::localshell);
    local.label = "My shell";
    insert(local);
    MainWindowModel& window = openWindow();
    for (const Case& c : cases) {
        window.connectHost(loaded("T" + std::to_string(c.stored)));
        const auto& source = std::get<TerminalTab::TelnetSource>(sessions.tabs().back()->source());
        EXPECT_EQ(source.host, "127.0.0.1");
        EXPECT_EQ(source.port, c.used) << c.stored;
    }
    window.setPane(ContentPane::keys());
    window.connectHost(loaded("L"));
    EXPECT_TRUE(std::holds_alternative<TerminalTab::LocalSource>(sessions.tabs().back()->source()));
    EXPECT_EQ(sessions.tabs().back()->title(), QStringLiteral("My shell"));
    EXPECT_EQ(window.pane(), ContentPane::sessions());
}

// The sshd fixture as a stored host with a key login.
class ConnectFlowSshdTest : public ConnectFlowTest {
protected:
    // `keyOptions`: the authorized_keys options the server gives the key.
    void storeServer(fixtures::SshdFixture& server, std::optional<std::string> jump = std::nullopt,
                     std::string id = "H", std::string_view keyOptions = {}) {
        if (!clientKey_) {
            clientKey_ = server.generateClientKey();
            KeyRecord key = keyRecord("K1");
            key.privatePem = readFile(clientKey_->privateKey);
            insert(key);
            IdentityRecord identity = login("I1", AuthMethod::key, "K1");
            identity.username = fixtures::defaultLoginUser();
            insert(identity);
        }
        server.authorizeKey(*clientKey_, {}, keyOptions);
        HostRecord record = host(id, "I1", std::move(jump));
        record.address = "127.0.0.1";
        record.port = server.port();
        insert(record);
    }

    // Answers the next trust question and tells what it was.
    std::optional<HostKeyRequest> answerQuestion(bool trust) {
        if (!spinUntil([&] { return bridge().pending().has_value(); })) return std::nullopt;
        HostKeyRequest request = *bridge().pending();
        bridge().respond(request.id, trust);
        return request;
    }

    static QString screen(const TerminalTab& tab) { return transcript(*tab.controller().terminalView()).join('\n'); }

    std::string lastScreen() const {
        return sessions.tabs().empty() ? std::string() : screen(*sessions.tabs().back()).toStdString();
    }

    // Connects a terminal tab to the stored host, trusting every key asked
    // about; false unless it reached a shell that answers.
    bool openTerminal(const std::string& hostID) {
        model->connectHost(loaded(hostID));
        keys.runAll();
        if (sessions.tabs().empty()) return false;
        TerminalTab& tab = *sessions.tabs().back();
        if (!trustUntil([&] { return tab.controller().connected(); })) return false;
        tab.controller().send(ByteView(reinterpret_cast<const std::uint8_t*>("echo flow-$((6*7))\r"), 19));
        return spinUntil([&] { return screen(tab).contains(QStringLiteral("flow-42")); });
    }

    bool trustUntil(const std::function<bool()>& done) {
        return spinUntil([&] {
            if (const auto pending = bridge().pending()) bridge().respond(pending->id, true);
            return done();
        }, 20000);
    }

    std::optional<fixtures::KeyPair> clientKey_;
};

TEST_F(ConnectFlowSshdTest, ADoubleClickAsksAboutTheNewKeyStoresItAndReachesTheShell) {
    fixtures::SshdFixture server;
    storeServer(server);
    MainWindowModel& window = openWindow();
    window.openHost(loaded("H"), std::nullopt);
    keys.runAll();
    ASSERT_EQ(sessions.tabs().size(), 1u);
    const TerminalTab& tab = *sessions.tabs().front();
    EXPECT_EQ(tab.title(), QStringLiteral("host H"));

    const auto question = answerQuestion(true);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->hostname, "127.0.0.1");
    EXPECT_EQ(question->fingerprint, fingerprintOf(server.hostKey()));
    EXPECT_FALSE(question->isChangedKey());
    ASSERT_TRUE(spinUntil([&] { return tab.controller().connected(); }));
    sessions.tabs().front()->controller().send(ByteView(reinterpret_cast<const std::uint8_t*>("echo flow-$((6*7))\r"), 19));
    EXPECT_TRUE(spinUntil([&] { return screen(tab).contains(QStringLiteral("flow-42")); })) << screen(tab).toStdString();

    const auto stored = knownHosts();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].port, server.port());
    EXPECT_EQ(stored[0].fingerprint, fingerprintOf(server.hostKey()));

    // Known now: the next connect asks nothing.
    window.connectHost(loaded("H"));
    keys.runAll();
    ASSERT_EQ(sessions.tabs().size(), 2u);
    EXPECT_TRUE(spinUntil([&] { return sessions.tabs().back()->controller().connected(); }));
    EXPECT_FALSE(bridge().pending());
}

TEST_F(ConnectFlowSshdTest, AChangedKeyIsRefusedUnlessReplaced) {
    fixtures::SshdFixture server;
    storeServer(server);
    insert(KnownHostRecord{"KH1", "127.0.0.1", server.port(), "ssh-ed25519", "SHA256:previous", "AAAA", "2025-01-01"});
    MainWindowModel& window = openWindow();

    window.connectHost(loaded("H"));
    keys.runAll();
    auto question = answerQuestion(false);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->previousFingerprint, std::optional<std::string>("SHA256:previous"));
    const TerminalTab& refused = *sessions.tabs().back();
    EXPECT_TRUE(spinUntil([&] { return screen(refused).contains(QStringLiteral("Host key verification was rejected.")); }));
    EXPECT_EQ(knownHosts().at(0).fingerprint, "SHA256:previous");

    window.connectHost(loaded("H"));
    keys.runAll();
    question = answerQuestion(true);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->isChangedKey());
    EXPECT_TRUE(spinUntil([&] { return sessions.tabs().back()->controller().connected(); }));
    EXPECT_EQ(knownHosts().at(0).fingerprint, fingerprintOf(server.hostKey()));
}

TEST_F(ConnectFlowSshdTest, AHostBehindAJumpHostConnectsThroughIt) {
    fixtures::SshdFixture server;
    // The sshd reaches itself: the jump host and the target are one server.
    storeServer(server, std::nullopt, "J");
    storeServer(server, "J", "H");
    MainWindowModel& window = openWindow();
    window.connectHost(loaded("H"));
    keys.runAll();
    ASSERT_EQ(sessions.tabs().size(), 1u);
    const auto& source = std::get<TerminalTab::SSHSource>(sessions.tabs().front()->source());
    ASSERT_TRUE(source.jump);
    EXPECT_EQ(source.jump->spec().port, server.port());
    // One question: the key trusted for the jump host is the target's too.
    ASSERT_TRUE(answerQuestion(true));
    EXPECT_TRUE(spinUntil([&] { return sessions.tabs().front()->controller().connected(); }));
    EXPECT_EQ(knownHosts().size(), 1u);
    EXPECT_TRUE(server.logText().find("direct-tcpip") != std::string::npos);
}

TEST_F(ConnectFlowSshdTest, ATunnelOnlyBastionCarriesTheTerminalAndRunsNoShellItself) {
    fixtures::SshdFixture bastion;
    fixtures::SshdFixture target;
    storeServer(bastion, std::nullopt, "J", "restrict,port-forwarding");
    storeServer(target, "J", "H");
    openWindow();
    ASSERT_TRUE(openTerminal("H")) << lastScreen();
    const auto& source = std::get<TerminalTab::SSHSource>(sessions.tabs().back()->source());
    EXPECT_TRUE(source.spec.terminal);
    ASSERT_TRUE(source.jump);
    EXPECT_FALSE(source.jump->spec().terminal);

    const std::string hop = bastion.logText();
    EXPECT_NE(hop.find("direct-tcpip"), std::string::npos) << hop;
    EXPECT_EQ(testing::occurrences(hop, "ctype session"), 0u) << hop;
    EXPECT_EQ(testing::occurrences(hop, "Starting session"), 0u);
    // The target logs the shell's start after the client has it.
    EXPECT_TRUE(target.log().waitForLineContaining("Starting session: shell", std::chrono::seconds(10)));
    EXPECT_EQ(testing::occurrences(target.logText(), "Starting session: shell"), 1u);
}

TEST_F(ConnectFlowSshdTest, AServerThatRefusesTheTerminalOrTheShellIsNamedInTheTab) {
    // The login must not be root, whom no process limit binds.
    ORRINDEL_REQUIRE_TEST_ACCOUNT(account);
    (void)account;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // One process for the login's user, which the session's own process
        // takes: the shell's fork fails after the pty was granted.
        bool noProcessForTheShell;
        QString sentence;
    };
    const std::vector<Case> cases{
        {"PermitTTY no", {"PermitTTY no"}, false,
         QStringLiteral("The server refused to open a terminal (pty) for this login.")},
        {"no process for the shell", {}, true, QStringLiteral("The server refused to start a shell for this login.")},
    };
    std::vector<std::unique_ptr<fixtures::SshdFixture>> servers;
    for (const Case& c : cases) {
        servers.push_back(std::make_unique<fixtures::SshdFixture>(fixtures::SshdConfig{.options = c.options}));
        storeServer(*servers.back(), std::nullopt, "H" + std::to_string(servers.size()));
        if (c.noProcessForTheShell) {
            const rlimit one{1, 1};
            ASSERT_EQ(::prlimit(servers.back()->pid(), RLIMIT_NPROC, &one, nullptr), 0);
        }
    }
    openWindow();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        model->connectHost(loaded("H" + std::to_string(i + 1)));
        keys.runAll();
        ASSERT_EQ(sessions.tabs().size(), i + 1);
        const TerminalTab& shown = *sessions.tabs().back();
        EXPECT_TRUE(trustUntil([&] { return screen(shown).contains(cases[i].sentence); })) << lastScreen();
        EXPECT_FALSE(shown.controller().connected());
    }
}

TEST_F(ConnectFlowSshdTest, BesideAPaneAndAForwardOnlyTheTerminalStartsAShell) {
    fixtures::SshdFixture server;
    // The sshd reaches itself: the jump host and the target are one server.
    storeServer(server, std::nullopt, "J");
    storeServer(server, "J", "H");
    MainWindowModel& window = openWindow();
    ASSERT_TRUE(openTerminal("H")) << lastScreen();

    auto pane = std::make_shared<Outcome<PaneConnectAnswer>>();
    spawnOnGui(recordOutcome(window.connectRemoteSFTPPane(loaded("H"), {}), pane));
    keys.runAll();
    ASSERT_TRUE(trustUntil([&] { return pane->done; }));
    ASSERT_TRUE(pane->value && *pane->value);
    SessionHold paneSession((*pane->value)->second);

    const HostRecord& host = loaded("H");
    ForwardingRuleRecord rule;
    rule.id = "L";
    rule.hostId = host.id;
    rule.type = ForwardingType::local;
    rule.bindAddr = "127.0.0.1";
    rule.bindPort = fixtures::findFreeLoopbackPort();
    rule.destAddr = "127.0.0.1";
    rule.destPort = server.port();
    rule.enabled = true;
    const std::shared_ptr<HostKeyPrompt> prompt = recording.hostKeys();
    auto forward = HostForward::create(
        makeConnectionSpec(host, window.identities(), window.keys()),
        makeForwardingVerifier(database().knownHosts(), prompt),
        buildJumpChain(host, window.hosts(), window.identities(), window.keys(), database().knownHosts(), prompt, {}),
        {rule}, GuiExecutor(), [](int) -> asio::awaitable<void> { co_return; });
    forward->start();
    ASSERT_TRUE(trustUntil([&] { return forward->connected() && forward->activeTunnels() == 1; }));

    // Logins: the terminal's two hops, the pane's two and the forward's two.
    // sshd may log the last one a moment after the client saw it.
    EXPECT_TRUE(spinUntil([&] { return testing::occurrences(server.logText(), "Accepted publickey") >= 6; }));
    EXPECT_EQ(testing::occurrences(server.logText(), "Accepted publickey"), 6u);
    EXPECT_EQ(testing::occurrences(server.logText(), "Starting session: shell"), 1u) << server.logText();
    EXPECT_EQ(testing::occurrences(server.logText(), "req pty-req"), 1u);
    // The shell's channel and the pane's SFTP channel.
    EXPECT_EQ(testing::occurrences(server.logText(), "ctype session"), 2u);

    bool stopped = false;
    spawnOnGui([](std::shared_ptr<HostForward> f, bool& done) -> asio::awaitable<void> {
        co_await f->stop();
        done = true;
    }(forward, stopped));
    EXPECT_TRUE(spinUntil([&] { return stopped; }));
}

TEST_F(ConnectFlowSshdTest, ATypedLoginIsUsedForOneConnectAndNotStored) {
    fixtures::SshdFixture server;
    HostRecord record = host("H");
    record.address = "127.0.0.1";
    record.port = server.port();
    insert(record);
    MainWindowModel& window = openWindow();
    window.connectHost(loaded("H"));
    ASSERT_TRUE(window.sheet());
    EXPECT_EQ(window.sheet()->kind(), SidebarSheet::Kind::connect);
    window.setSheet(std::nullopt);
    window.connectWithTypedPassword(QStringLiteral("nobody-here"), QStringLiteral("wrong"), loaded("H"));
    keys.runAll();
    ASSERT_EQ(sessions.tabs().size(), 1u);
    const auto& source = std::get<TerminalTab::SSHSource>(sessions.tabs().front()->source());
    EXPECT_EQ(source.spec.username, "nobody-here");
    EXPECT_EQ(source.spec.auth.passwordText(), "wrong");
    ASSERT_TRUE(answerQuestion(true));
    EXPECT_TRUE(spinUntil([&] {
        return screen(*sessions.tabs().front()).contains(QStringLiteral("check the username and password"));
    }));
    EXPECT_EQ(loaded("H").identityId, std::nullopt);
}

}  // namespace
}  // namespace orrindel::test
