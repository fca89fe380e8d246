/*
 * Runs the host editor's connection test end to end against an sshd on loopback, with a vault that
 * holds a key, an identity and a jump host using both. The earlier cases hand a HostTestInput to
 * run, which starts the model's coroutine and pumps the GUI loop, releasing queued key loads and
 * accepting host-key questions until a result is there. The last two cases click through the real
 * editor and do that pumping themselves, so that they can look at the stages in between. Key loads
 * go through a manual queue, so a test that never runs the queue stays stuck before it logs in.
 */
#include "MainWindowTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/connecting/HostKeyPromptBridge.hpp>
#include <app/hosts-keys/GenerateKeySheet.hpp>
#include <app/hosts-keys/HostEditorView.hpp>
#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/main-window/TOFUView.hpp>
#include <app/main-window/TrustSheetPresenter.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/ui/BusySpinner.hpp>

#include <SSHEngine/SSHEngineError.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/SilentListener.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TestAccount.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

using namespace std::chrono_literals;

// The host editor's connection test against a real sshd, through a window
// over a real vault.
class ConnectionTestTest : public MainWindowFixture {
protected:
    // Records go in with the referenced ones first: vault V1, key K1, then identity I1 naming K1,
    // then host J naming V1 and I1. The sshd has to accept the key before any login, and J points
    // at the same sshd, so one server plays both jump host and target.
    void SetUp() override {
        MainWindowFixture::SetUp();
        insert(vaultRecord("V1"));
        key_ = server.generateClientKey();
        server.authorizeKey(key_);
        KeyRecord key = keyRecord("K1");
        key.privatePem = readFile(key_.privateKey);
        insert(key);
        IdentityRecord identity = identityRecord("I1", "K1");
        identity.username = fixtures::defaultLoginUser();
        insert(identity);
        HostRecord jump = hostRecord("J", "V1");
        jump.address = "127.0.0.1";
        jump.port = server.port();
        jump.identityId = "I1";
        insert(jump);
    }

    // View and model are dropped here and not left to the destructors, so that events their
    // destruction leaves behind get their turn in settle while the queue and the sshd still exist.
    void TearDown() override {
        view.reset();
        model.reset();
        settle();
    }

    // The model is given the manual queue, so its key loads wait until a test calls keys.runAll.
    MainWindowModel& openModel() {
        model = loadedModel(keys);
        return *model;
    }

    // Runs the test to its end, trusting every key it asks about.
    HostTestResult run(HostTestInput input) {
        std::optional<HostTestResult> result;
        spawnOnGui(collect(*model, std::move(input), result));
        spinUntil([&] {
            // Both steps are repeated on every turn, because neither is ready at the start: the
            // key load is queued some turns after the spawn, and the host-key question comes only
            // once a connection is under way. The answer carries the pending question's id.
            keys.runAll();
            if (auto pending = recording.hostKeys()->pending()) recording.hostKeys()->respond(pending->id, true);
            return result.has_value();
        }, 40000);
        // After 40 seconds without a result the caller gets a failure reading "no answer", which
        // shows up as an ordinary mismatch in EXPECT_EQ.
        return result.value_or(HostTestResult::failure("no answer"));
    }

    // A coroutine keeps reference parameters as references, so window and result must outlive it.
    // The input is taken by value and lives in the coroutine's own frame.
    static asio::awaitable<void> collect(MainWindowModel& window, HostTestInput input,
                                         std::optional<HostTestResult>& result) {
        result = co_await window.testConnection(std::move(input));
    }

    // Logs in with K1 as the account the sshd expects. Without a jump id the connection is direct;
    // the id is passed on unchecked, so a test can name a host that does not exist.
    HostTestInput keyInput(std::uint16_t port, std::optional<std::string> jump = std::nullopt) const {
        return HostTestInput{"127.0.0.1", port, HostTestKey{fixtures::defaultLoginUser(), "K1"}, std::move(jump)};
    }

    // The window, shown once its first reload listed the hosts and keys, with
    // the new-host editor open over it; null when either did not come.
    HostEditorView* showWindowWithNewHostEditor() {
        openModel();
        view = std::make_unique<MainWindowView>(database(), environment());
        // Set before the window is shown and any test starts, or the window's key loads would
        // bypass the queue and keys.pending() would stay at 0.
        view->model().setKeyQueue(keys);
        // Read after openModel, so reconciles made by that model do not count. If it left the
        // counter at 1, the wait below is for 3.
        const int before = recording.reconciles;
        view->show();
        if (!waitForReconciles(before + 2)) return nullptr;
        settle();
        // This relies on host J from SetUp: with no host in the vault the list would stay empty
        // and the result would be null.
        if (!spinUntil([&] { return !view->model().hosts().empty(); })) return nullptr;
        view->model().setSheet(SidebarSheet::newHost("V1", std::nullopt));
        // The cast also gives null when another kind of sheet is open, so callers need to check
        // only this one pointer.
        return qobject_cast<HostEditorView*>(view->sheets().sheetDialog());
    }

    // Reads the database and not the model, so it shows what was really stored.
    std::vector<KnownHostRecord> knownHosts() {
        return database().dbQueue()->read([](Connection& db) { return fetchAllRecords<KnownHostRecord>(db); });
    }

    // Members are destroyed in reverse order, so the sshd and the queue outlast the model and the
    // view that work with them.
    fixtures::SshdFixture server;
    fixtures::KeyPair key_;
    ManualBackgroundQueue keys;
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<MainWindowView> view;
};

TEST_F(ConnectionTestTest, TheTestAnswersWithTheEnginesSentences) {
    MainWindowModel& window = openModel();
    const std::string connected = "Connected to 127.0.0.1 (auth OK)";
    EXPECT_EQ(run(keyInput(server.port())), HostTestResult::ok(connected));
    EXPECT_EQ(knownHosts().size(), 1u) << "the trusted key is stored";
    // Through a jump host: the sshd reaching itself.
    EXPECT_EQ(run(keyInput(server.port(), "J")), HostTestResult::ok(connected));

    // Answers without the network.
    EXPECT_EQ(run(HostTestInput{"127.0.0.1", server.port(), HostTestPassword{"ana", ""}, std::nullopt}),
              HostTestResult::failure("Enter a password to test."));
    // The sshd is up and its port is right in these cases, so the sentence comes from the input
    // itself and not from a failed connection.
    EXPECT_EQ(run(HostTestInput{"127.0.0.1", server.port(), HostTestKey{"ana", "gone"}, std::nullopt}),
              HostTestResult::failure("Couldn't load the selected key."));
    EXPECT_EQ(run(HostTestInput{"127.0.0.1", server.port(), HostTestSavedIdentity{"gone"}, std::nullopt}),
              HostTestResult::failure("Saved login not found."));
    EXPECT_EQ(run(keyInput(server.port(), "deleted")),
              HostTestResult::failure("\u201c\u201d points at a jump host that was deleted. Edit it to fix."));

    // A refused port, then a server that never answers within the limit.
    const std::uint16_t closed = fixtures::findFreeLoopbackPort();
    // Nothing listens on the port just found free, so loopback refuses at once and the answer is
    // "unreachable", not "timeout".
    EXPECT_EQ(run(keyInput(closed)), HostTestResult::failure(SSHEngineError::unreachable().userMessage()));
    fixtures::SilentListener silent;
    // The limit is shortened last, so the real logins above keep the normal one and only the
    // silent server is cut off after a second.
    window.setTestConnectLimit(1s);
    EXPECT_EQ(run(keyInput(silent.port())), HostTestResult::failure(SSHEngineError::timeout().userMessage()));
}

// A test that opened a shell would fail on both servers, though the login itself works. The first
// forbids terminals and forces sftp; the second key has everything switched off by "restrict"
// except port forwarding.
TEST_F(ConnectionTestTest, ServersThatRefuseTerminalsPassTheTestWithoutAnySessionChannel) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* keyOptions;
    };
    const std::vector<Case> cases{
        {"sftp-only account", {"PermitTTY no", "ForceCommand internal-sftp"}, ""},
        {"tunnel-only key", {}, "restrict,port-forwarding"},
    };
    openModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own sshd, as the options are fixed when it is built. It is given the
        // same client key, since K1 in the vault holds that private half.
        fixtures::SshdFixture refusing(fixtures::SshdConfig{.options = c.options});
        refusing.authorizeKey(key_, {}, c.keyOptions);
        EXPECT_EQ(run(keyInput(refusing.port())), HostTestResult::ok("Connected to 127.0.0.1 (auth OK)"));
        // The log is read only after the connection has ended, or a session channel opened late
        // could be missed.
        EXPECT_TRUE(refusing.waitForConnectionEnd(10s)) << refusing.logText();
        const std::string log = refusing.logText();
        // Finding the login in the log gives the zero below its meaning: the log did record this
        // connection, and no session channel was in it.
        EXPECT_NE(log.find("Accepted publickey"), std::string::npos) << log;
        EXPECT_EQ(testing::occurrences(log, "ctype session"), 0u) << log;
    }
}

TEST_F(ConnectionTestTest, AKeyLogsInWithItsCertificateAndNotWithoutIt) {
    // The key itself is not authorised: only a certificate the sshd's
    // authority signed lets it in.
    const fixtures::KeyPair certified = server.generateClientKey();
    const fixtures::KeyPair authority = server.makeCertificateAuthority();
    // sshd accepts a user certificate only for the names listed in it, so the login user has to be
    // among them.
    const auto certificate =
        server.signUserCertificate(certified, authority, "connection-test", {fixtures::defaultLoginUser()});
    KeyRecord withCertificate = keyRecord("K2");
    withCertificate.privatePem = readFile(certified.privateKey);
    withCertificate.certificate = readFile(certificate);
    insert(withCertificate);
    // K3 has the same private key as K2 and differs only in lacking the certificate, so its
    // refusal can have no other cause.
    KeyRecord bare = keyRecord("K3");
    bare.privatePem = readFile(certified.privateKey);
    insert(bare);
    openModel();
    const auto input = [&](std::string keyID) {
        return HostTestInput{"127.0.0.1", server.port(), HostTestKey{fixtures::defaultLoginUser(), std::move(keyID)},
                             std::nullopt};
    };
    EXPECT_EQ(run(input("K2")), HostTestResult::ok("Connected to 127.0.0.1 (auth OK)"));
    EXPECT_EQ(run(input("K3")), HostTestResult::failure(SSHEngineError::authFailed("key").userMessage()));
}

TEST_F(ConnectionTestTest, AWrongPasswordGetsTheAuthenticationSentence) {
    ORRINDEL_REQUIRE_TEST_ACCOUNT(account);
    openModel();
    // The right password goes first: it shows that the account can log in here, so the second
    // refusal comes from the password alone.
    EXPECT_EQ(run(HostTestInput{"127.0.0.1", server.port(), HostTestPassword{account.name, account.password},
                                std::nullopt}),
              HostTestResult::ok("Connected to 127.0.0.1 (auth OK)"));
    EXPECT_EQ(run(HostTestInput{"127.0.0.1", server.port(), HostTestPassword{account.name, "not-it"}, std::nullopt}),
              HostTestResult::failure("Authentication failed \u2014 check the username and password."));
}

TEST_F(ConnectionTestTest, TheEditorsRowShowsTheTestAndANewKeyAsksAboveTheEditor) {
    // The window's first reload lists the key the test will use.
    auto* editor = showWindowWithNewHostEditor();
    ASSERT_NE(editor, nullptr);
    settle();

    // Untestable without an address; a port the form refuses stays untestable.
    EXPECT_FALSE(editor->testButton()->isEnabled());
    EXPECT_TRUE(editor->testHint()->isVisible());
    editor->model().setAddress("127.0.0.1");
    // 70000 is above 65535, the highest TCP port.
    editor->model().setPort("70000");
    editor->model().setUsername(fixtures::defaultLoginUser());
    EXPECT_FALSE(editor->testButton()->isEnabled());
    editor->model().setPort(std::to_string(server.port()));
    editor->model().setMethod(AuthMethod::key);
    editor->model().setAuthKeyID("K1");
    ASSERT_TRUE(editor->testButton()->isEnabled());
    EXPECT_FALSE(editor->testHint()->isVisible());

    QTest::mouseClick(editor->testButton(), Qt::LeftButton);
    // No event has run since the click, so the editor must switch to its testing state within the
    // click itself.
    EXPECT_TRUE(editor->testing());
    EXPECT_TRUE(editor->testSpinner()->isVisible());
    EXPECT_FALSE(editor->testButton()->isVisible());
    // The test starts on a later turn; its key load then waits in the queue.
    ASSERT_TRUE(spinUntil([&] { return keys.pending() > 0; }));
    keys.runAll();
    // The question shows above the editor.
    ASSERT_TRUE(spinUntil([&] { return view->trustSheets().sheet() != nullptr; }));
    TOFUView* sheet = view->trustSheets().sheet();
    EXPECT_EQ(sheet->parentWidget(), editor);
    QTest::mouseClick(sheet->trustButton(), Qt::LeftButton);
    // Trusting the key lets the waiting connection go on to the login, which needs real network
    // turns.
    ASSERT_TRUE(spinUntil([&] { return !editor->testing(); }, 20000));
    ASSERT_TRUE(editor->testResult());
    EXPECT_EQ(*editor->testResult(), HostTestResult::ok("Connected to 127.0.0.1 (auth OK)"));
    EXPECT_EQ(editor->testResultLine()->text(), QStringLiteral("Connected to 127.0.0.1 (auth OK)"));

    // A later edit keeps the result; the next test starts without one and,
    // the key being known now, asks nothing.
    editor->model().setAddress("127.0.0.2");
    EXPECT_TRUE(editor->testResult());
    // The stored host key belongs to this address, so the next test has to use it again to go
    // through unasked.
    editor->model().setAddress("127.0.0.1");
    QTest::mouseClick(editor->testButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->testResult());
    ASSERT_TRUE(spinUntil([&] { return keys.pending() > 0; }));
    keys.runAll();
    ASSERT_TRUE(spinUntil([&] { return !editor->testing(); }, 20000));
    // Nothing here answers a question, so a test that asked one would not have finished above.
    EXPECT_EQ(view->trustSheets().sheet(), nullptr);

    // Closing the editor while a test runs drops its result quietly.
    QTest::mouseClick(editor->testButton(), Qt::LeftButton);
    editor->reject();
    keys.runAll();
    const QPointer<QObject> gone(editor);
    spinUntil([&] { return gone.isNull(); }, 2000);
    // The condition is never true, so this just runs the event loop for 300 ms, giving a late
    // answer time to arrive.
    spinUntil([] { return false; }, 300);
    EXPECT_FALSE(recording.hostKeys()->pending());
}

// A key made from the editor's login is in the window's keys as soon as
// its sheet stored it: the test logs in with it before the host is saved,
// and the status bar counts it.
TEST_F(ConnectionTestTest, AKeyGeneratedInTheEditorIsTestedBeforeTheHostIsSaved) {
    auto* editor = showWindowWithNewHostEditor();
    ASSERT_NE(editor, nullptr);
    // Only K1 is there yet, the baseline for the count of 2 below.
    ASSERT_EQ(view->model().keys().size(), 1u);
    settle();
    editor->model().setAddress("127.0.0.1");
    editor->model().setPort(std::to_string(server.port()));
    editor->model().setUsername(fixtures::defaultLoginUser());
    editor->model().setMethod(AuthMethod::key);

    QTest::mouseClick(editor->generateKeyButton(), Qt::LeftButton);
    GenerateKeySheet* sheet = editor->generateKeySheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("made here"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return sheet->generated().has_value(); }));
    // Only the type and the public line are filled in. The sshd must know the key before the test
    // button is clicked.
    server.authorizeKey(fixtures::KeyPair{fixtures::KeyType::Ed25519, {}, {}, sheet->generated()->publicLine});
    QTest::keyClick(sheet->copyButton(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return view->model().keys().size() == 2; }));
    // The one host is J; the host being edited is not saved and does not count.
    EXPECT_EQ(view->model().statusLeft().text, QStringLiteral("1 hosts \u00b7 2 keys"));
    ASSERT_TRUE(editor->model().fields().authKeyID);
    // The sshd accepts K1 too, so the login below proves something about the new key only if the
    // editor has moved its selection to it.
    EXPECT_NE(*editor->model().fields().authKeyID, "K1");

    QTest::mouseClick(editor->testButton(), Qt::LeftButton);
    // The editor starts this test itself, so the pumping that run does for the other cases is
    // repeated here.
    ASSERT_TRUE(spinUntil([&] {
        keys.runAll();
        if (auto pending = recording.hostKeys()->pending()) recording.hostKeys()->respond(pending->id, true);
        return !editor->testing();
    }, 40000));
    ASSERT_TRUE(editor->testResult());
    EXPECT_EQ(*editor->testResult(), HostTestResult::ok("Connected to 127.0.0.1 (auth OK)")) << server.logText();
}

}  // namespace
}  // namespace orrindel::test
