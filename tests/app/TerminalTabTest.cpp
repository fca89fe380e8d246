/*
 * Drives terminal tabs over SSH, telnet and local shells against servers on the loopback address,
 * and checks what they print, type and connect. A test starts a tab from a source, then spins the
 * event loop until the transcript, the connected flag or a count kept on the server side shows the
 * expected state. A relay between tab and server lets a test cut connections or refuse new ones
 * while the server keeps running. Tabs started through the fixture belong to it, so they outlive
 * the servers a test holds as locals and are closed in TearDown.
 */
#include "AppTestSupport.hpp"
#include "ScreenshotSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/connecting/JumpSpec.hpp>
#include <app/terminal/SessionsModel.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/terminal/TerminalTab.hpp>
#include <app/ui/ThemeManager.hpp>

#include <SSHEngine/HostKeyPrompt.hpp>
#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <SSHEngine/localshell/LocalShell.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TcpRelay.hpp>
#include <tests/fixtures/TelnetdServer.hpp>
#include <tests/fixtures/TempDir.hpp>
#include <tests/fixtures/TestAccount.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orrindel {
namespace {

using namespace std::chrono_literals;
using test::screenshotPath;
using test::spinUntil;

// The same text as reconnectLine(1). A series of attempts starts with it, so counting it counts
// the losses.
const QString kLostOneSecond = QStringLiteral("[connection lost \u2014 reconnecting in 1s\u2026]");

QString reconnectLine(int seconds) {
    return QStringLiteral("[connection lost \u2014 reconnecting in %1s\u2026]").arg(seconds);
}

QString bannerFor(std::uint16_t port) { return QStringLiteral("Connecting to 127.0.0.1:%1\u2026").arg(port); }

// Runs the event loop for `ms` whatever happens.
void spinFor(int ms) { spinUntil([] { return false; }, ms); }

// The key's text is an algorithm name, a space and a Base64 blob; the decoded blob is what gets
// hashed. Without a space, find gives npos, and npos + 1 wraps to 0, so the whole text would be
// decoded.
std::string fingerprintOf(const fixtures::KeyPair& key) {
    const auto line = key.algorithmAndBlob();
    return HostKeyFingerprint::sha256(base64Decode(line.substr(line.find(' ') + 1)).value());
}

// The sentence the engine gives for a connect with this spec now.
std::string engineSentence(const ConnectionSpec& spec) {
    auto session = SSHSession::create(spec, testing::trustingVerifier(), SSHEngine::sharedGroup(), nullptr, {});
    std::string sentence;
    try {
        // The future carries the coroutine's exception over to this thread, where get() rethrows
        // it. The wait blocks without running the Qt event loop; the connect itself runs on the
        // engine's group.
        asio::co_spawn(SSHEngine::sharedGroup().executor(), session->connect(), asio::use_future).get();
        ADD_FAILURE() << "the connect succeeded";
    } catch (const SSHEngineError& error) {
        sentence = error.userMessage();
    }
    // Also awaited after a failed connect, before the session goes out of scope. If the connect
    // succeeded, the failure is already recorded and the sentence returned is empty.
    asio::co_spawn(SSHEngine::sharedGroup().executor(), session->disconnect(), asio::use_future).get();
    return sentence;
}

// Trusts every key and counts the questions.
class CountingPrompt final : public HostKeyPrompt {
public:
    asio::awaitable<bool> confirmUnknownHost(std::string, std::string, std::string) override {
        ++questions;
        co_return true;
    }
    asio::awaitable<bool> confirmChangedHostKey(std::string, std::string, std::string, std::string,
                                                std::string) override {
        ++questions;
        co_return true;
    }

    // Atomic because the questions are counted where the engine runs its coroutines, while the
    // test reads the number from its own thread.
    std::atomic<int> questions{0};
};

// A server whose "shell" appends what it is typed to a file: the pty's line
// discipline turns each typed carriage return into a line feed.
class TypedLinesRecorder {
public:
    TypedLinesRecorder() {
        // The login user writes there; it is not this process's user.
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
    }

    fixtures::SshdConfig config() const {
        // sshd runs a forced command in place of the login shell. The append keeps what earlier
        // connections typed, so one file shows the typing across reconnects, in order.
        return fixtures::SshdConfig{.options = {"ForceCommand exec cat >> " + file().string()}};
    }

    // A file that does not exist yet reads as an empty string, so this can be polled before the
    // first login and also shows that nothing was typed.
    std::string text() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path file() const { return folder_ / "typed"; }

    fixtures::TempDir folder_{"orrindel-typed-"};
};

class TerminalTabTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& tab : tabs_) {
            // Tabs that a test closed itself report userClosed() and are skipped here.
            if (!tab->userClosed()) tab->close();
        }
        spinFor(50);  // lets their disconnects go out
    }

    // A key that `servers` accept for the default login user.
    void authorize(std::initializer_list<fixtures::SshdFixture*> servers) {
        // One key pair, made by the first server, is accepted by all of them. The list must not be
        // empty, and this must run before keySpec, hopSpec or keySource, which read the private
        // key from key_.
        key_ = servers.begin()[0]->generateClientKey();
        for (auto* server : servers) server->authorizeKey(key_);
    }

    // A tab's own hop runs the shell; a jump hop runs none.
    ConnectionSpec keySpec(std::uint16_t port) const {
        ConnectionSpec spec = hopSpec(port);
        spec.terminal = true;
        return spec;
    }

    ConnectionSpec hopSpec(std::uint16_t port) const {
        return ConnectionSpec{"127.0.0.1", port, fixtures::defaultLoginUser(), testing::keyCredential(key_.privateKey),
                              80, 24};
    }

    TerminalTab::SSHSource keySource(std::uint16_t port, std::string commands = {},
                                     std::shared_ptr<const JumpSpec> jump = nullptr) const {
        return TerminalTab::SSHSource{keySpec(port), testing::trustingVerifier(), std::move(jump),
                                      std::move(commands)};
    }

    // Started; closed at the end of the test. A wide terminal keeps long
    // progress lines on one row.
    TerminalTab& startTab(TerminalTab::Source source, TerminalTabServices services = {}, bool wide = false) {
        auto tab = std::make_unique<TerminalTab>(QStringLiteral("tab"), std::move(source), std::move(services));
        // Sized before start(), so that even the first lines printed are laid out at 200 columns.
        if (wide) {
            PersistentTerminalView* view = tab->controller().terminalView();
            view->resize(view->sizeForGrid(200, 40));
            view->show();
        }
        tab->start();
        // The vector holds pointers, so references returned earlier stay valid when it grows.
        tabs_.push_back(std::move(tab));
        return *tabs_.back();
    }

    // Sets how long one second of the reconnect wait really lasts; the printed numbers do not
    // change. With 20ms, a wait announced as 8s takes 160 ms.
    static TerminalTabServices fastReconnects(std::chrono::milliseconds second) {
        TerminalTabServices services;
        services.reconnectSecond = second;
        return services;
    }

    static QStringList lines(const TerminalTab& tab) { return test::transcript(*tab.controller().terminalView()); }

    // Compares whole lines: text that shares its line with a prompt does not match. waitForText
    // joins the lines and finds the text anywhere within them.
    static bool waitForLine(const TerminalTab& tab, const QString& line, int limitMs = 10000) {
        return spinUntil([&] { return lines(tab).contains(line); }, limitMs);
    }

    static bool waitForText(const TerminalTab& tab, const QString& text, int limitMs = 10000) {
        return spinUntil([&] { return lines(tab).join('\n').contains(text); }, limitMs);
    }

    static bool waitUntilConnected(const TerminalTab& tab, int limitMs = 10000) {
        return spinUntil([&] { return tab.controller().connected(); }, limitMs);
    }

    // Hands the bytes to the controller without key events. Callers end a command with a carriage
    // return, the byte the Return key sends.
    static void type(TerminalTab& tab, std::string_view text) {
        tab.controller().send(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    fixtures::KeyPair key_;
    std::vector<std::unique_ptr<TerminalTab>> tabs_;
};

TEST_F(TerminalTabTest, TheBannerAndEveryHopsProgressLinesStandOnLinesOfTheirOwn) {
    fixtures::SshdFixture jumpHost;
    fixtures::SshdFixture target;
    authorize({&jumpHost, &target});
    auto jump = std::make_shared<const JumpSpec>(hopSpec(jumpHost.port()), testing::trustingVerifier());

    TerminalTab& tab = startTab(keySource(target.port(), {}, jump), {}, true);
    ASSERT_TRUE(waitUntilConnected(tab)) << lines(tab).join('\n').toStdString();

    const QString user = QString::fromStdString(fixtures::defaultLoginUser());
    const QString key = QString::fromStdString(fingerprintOf(key_));
    // Three lines per hop. With the banner in front, the jump host's three and then the target's
    // three, seven lines are expected.
    const auto hop = [&](const fixtures::SshdFixture& server) {
        return QStringList{
            "\u2022 TCP connected; starting SSH handshake",
            "\u2022 Server host key: ssh-ed25519 " + QString::fromStdString(fingerprintOf(server.hostKey())),
            "\u2022 Authenticating as \u201c" + user + "\u201d with key " + key,
        };
    };
    const QStringList expected = QStringList{bannerFor(target.port())} + hop(jumpHost) + hop(target);
    // Just the first seven lines are compared, because the shell's own output may already follow
    // them.
    EXPECT_EQ(lines(tab).mid(0, expected.size()), expected);

    tab.close();
    // Closing has to end both connections, the one to the jump host as well as the one to the
    // target.
    EXPECT_TRUE(spinUntil([&] {
        return testing::establishedConnectionsTo(jumpHost.port()) == 0 &&
               testing::establishedConnectionsTo(target.port()) == 0;
    }));
}

TEST_F(TerminalTabTest, AFailedFirstConnectIsPrintedOnceAndNeverRetried) {
    ORRINDEL_REQUIRE_TEST_ACCOUNT(account);
    fixtures::SshdFixture sshd;
    const std::uint16_t closedPort = fixtures::findFreeLoopbackPort();
    struct Case {
        const char* name;
        ConnectionSpec spec;
    };
    const Case cases[] = {
        {"wrong password",
         {"127.0.0.1", sshd.port(), account.name, SSHAuth::password(account.password + "x"), 80, 24, true}},
        {"refused port", {"127.0.0.1", closedPort, account.name, SSHAuth::password(account.password), 80, 24, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected sentence comes from a direct connect with the same spec, so this test does
        // not depend on the engine's wording.
        const QString sentence = QString::fromStdString(engineSentence(c.spec));
        TerminalTab& tab = startTab(TerminalTab::SSHSource{c.spec, testing::trustingVerifier(), nullptr, "echo x"},
                                    fastReconnects(1ms));
        ASSERT_TRUE(waitForLine(tab, sentence)) << lines(tab).join('\n').toStdString();
        spinFor(300);  // hundreds of scaled seconds: room for retries that must not come

        const QStringList printed = lines(tab);
        EXPECT_EQ(printed.first(), bannerFor(c.spec.port));
        EXPECT_EQ(printed.filter("Connecting to").size(), 1);
        EXPECT_EQ(printed.count(sentence), 1);
        // The sentence stands last, after one empty line; output of a retry would have come behind
        // it.
        EXPECT_EQ(printed.mid(printed.size() - 2), (QStringList{"", sentence}));
        EXPECT_EQ(tab.reconnectAttempt(), 0);
        EXPECT_FALSE(tab.controller().connected());
    }
}

TEST_F(TerminalTabTest, InitialCommandsAreTypedAsTrimmedLinesAheadOfTheUserAfterEveryConnect) {
    TypedLinesRecorder recorder;
    fixtures::SshdFixture sshd(recorder.config());
    authorize({&sshd});
    fixtures::TcpRelay relay("127.0.0.1", sshd.port());

    // Two commands stand among mixed line ends, empty lines and surrounding blanks. What reaches
    // the shell must be "echo one" and "echo two", with nothing for the blank parts.
    TerminalTab& tab = startTab(keySource(relay.port(), "  echo one\r\n\r\n \t \u2028echo two\u0085   \n"),
                                fastReconnects(1ms));
    ASSERT_TRUE(waitUntilConnected(tab)) << lines(tab).join('\n').toStdString();
    // Sent as soon as the tab reports connected, yet it must land behind the initial commands in
    // the recorded text.
    type(tab, "typed\r");
    const std::string firstConnect = "echo one\necho two\ntyped\n";
    ASSERT_TRUE(spinUntil([&] { return recorder.text() == firstConnect; })) << recorder.text();

    relay.dropAll();
    // The initial commands come again after the reconnect, but "typed" does not: the user's own
    // input is not replayed.
    const std::string reconnected = firstConnect + "echo one\necho two\n";
    ASSERT_TRUE(spinUntil([&] { return recorder.text() == reconnected; })) << recorder.text();
    // The text matched a moment ago; the extra time would let a second round of commands or a
    // further connection show up before the checks are repeated.
    spinFor(200);
    EXPECT_EQ(recorder.text(), reconnected);
    EXPECT_EQ(relay.acceptedCount(), 2u);
    EXPECT_TRUE(tab.controller().connected());
}

TEST_F(TerminalTabTest, ALostConnectionReconnectsAfterOneSecondEachTimeAndGivesUpAfterSixFailedAttempts) {
    fixtures::SshdFixture sshd;
    authorize({&sshd});
    fixtures::TcpRelay relay("127.0.0.1", sshd.port());
    TerminalTab& tab = startTab(keySource(relay.port()), fastReconnects(20ms));
    ASSERT_TRUE(waitUntilConnected(tab));

    // Two losses, each reconnected at the first attempt: the count starts
    // again at one second.
    for (std::size_t loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        relay.dropAll();
        // Both conditions are needed. Right after the drop the connected flag may still be that of
        // the old connection, while the relay's count rises with a new one. The first connect
        // counts too, hence loss + 1.
        ASSERT_TRUE(spinUntil([&] { return relay.acceptedCount() == loss + 1 && tab.controller().connected(); }))
            << lines(tab).join('\n').toStdString();
        EXPECT_EQ(lines(tab).count(kLostOneSecond), static_cast<qsizetype>(loss));
        EXPECT_EQ(tab.reconnectAttempt(), 0);
    }
    EXPECT_EQ(lines(tab).filter("reconnecting in 2s").size(), 0);

    // Listening stops before the drop, or the first attempt could get through. The open connection
    // stays up meanwhile, which leaves time to ask the engine for the sentence a refused port
    // gives.
    relay.stopListening();
    const QString refused = QString::fromStdString(engineSentence(keySpec(relay.port())));
    relay.dropAll();
    ASSERT_TRUE(waitForLine(tab, QString::fromStdString(TerminalTab::reconnectFailed)))
        << lines(tab).join('\n').toStdString();

    const QStringList printed = lines(tab);
    QStringList schedule;
    // Starts at the last "1s" line, because the two earlier losses printed the same line. The
    // filter then leaves out whatever else the shell or the connect wrote.
    for (const QString& line : printed.mid(printed.lastIndexOf(kLostOneSecond))) {
        if (line.startsWith('[') || line.startsWith("Connecting to") || line == refused || line.isEmpty()) {
            schedule << line;
        }
    }
    QStringList expected;
    // The wait doubles from 1 and stops growing at 8. The six waits add up to 31 seconds, about
    // 620 ms at 20ms a second, and each attempt contributes five entries, two of them empty.
    for (const int seconds : {1, 2, 4, 8, 8, 8}) {
        expected << "" << reconnectLine(seconds) << bannerFor(relay.port()) << "" << refused;
    }
    expected << "" << QString::fromStdString(TerminalTab::reconnectFailed);
    expected.removeFirst();  // the first line follows the shell's prompt
    EXPECT_EQ(schedule, expected);

    // Nothing tries again by itself, not even once the server is back.
    relay.listenAgain();
    spinFor(300);
    // The first connect and the two reconnects; the refused attempts did not reach the relay's
    // count.
    EXPECT_EQ(relay.acceptedCount(), 3u);
}

TEST_F(TerminalTabTest, ClosingWhileAReconnectWaitsPrintsNothingMoreAndConnectsNothing) {
    fixtures::SshdFixture sshd;
    authorize({&sshd});
    fixtures::TcpRelay relay("127.0.0.1", sshd.port());
    TerminalTab& tab = startTab(keySource(relay.port()), fastReconnects(100ms));
    ASSERT_TRUE(waitUntilConnected(tab));

    relay.dropAll();
    // This line is printed when the wait begins, so the tab is closed within the 100 ms before the
    // first attempt.
    ASSERT_TRUE(waitForLine(tab, kLostOneSecond));
    const QStringList before = lines(tab);
    tab.close();
    // Four scaled seconds, well past the one-second wait that was pending.
    spinFor(400);
    EXPECT_EQ(lines(tab), before);
    EXPECT_EQ(relay.acceptedCount(), 1u);
}

TEST_F(TerminalTabTest, AShellThatExitedIsNotReconnectedWhenTheServerThenDropsTheConnection) {
    fixtures::SshdFixture sshd;
    authorize({&sshd});
    fixtures::TcpRelay relay("127.0.0.1", sshd.port());
    TerminalTab& tab = startTab(keySource(relay.port(), "echo typed-once"), fastReconnects(1ms));
    ASSERT_TRUE(waitUntilConnected(tab));

    // Ends the shell from inside. The tab has to report disconnected on that account, before the
    // relay cuts the connection.
    type(tab, "exit\r");
    ASSERT_TRUE(spinUntil([&] { return !tab.controller().connected(); })) << lines(tab).join('\n').toStdString();
    relay.dropAll();
    // Waits until the relay holds no connection, so that the 300 ms after it start once the drop
    // has taken effect.
    ASSERT_TRUE(spinUntil([&] { return relay.liveCount() == 0; }));
    spinFor(300);

    EXPECT_EQ(lines(tab).filter("[connection lost").size(), 0) << lines(tab).join('\n').toStdString();
    EXPECT_EQ(relay.acceptedCount(), 1u);
    EXPECT_EQ(tab.reconnectAttempt(), 0);
}

TEST_F(TerminalTabTest, ATabClosedWhileItsTrustQuestionWaitsEndsTheConnectionOnceItReturns) {
    TypedLinesRecorder recorder;
    fixtures::SshdFixture sshd(recorder.config());
    authorize({&sshd});
    auto prompt = std::make_shared<testing::HeldPrompt>();
    // The store is new and knows no host, so the connect must ask, and it stays suspended until
    // the test answers.
    const auto verifier = testing::makeVerifier(std::make_shared<testing::MemoryKnownHostStore>(), prompt);

    TerminalTab& tab =
        startTab(TerminalTab::SSHSource{keySpec(sshd.port()), verifier, nullptr, "echo never typed"});
    // No change can be missed between the start and this spy: the connect cannot finish while the
    // question is open.
    QSignalSpy connectedChanges(&tab.controller(), &TerminalController::connectedChanged);
    ASSERT_TRUE(spinUntil([&] { return prompt->asked(); }));
    testing::StateLog states;
    // The log begins after the question was asked, yet the list below starts with "connecting", so
    // states() has to deliver the earlier states as well.
    states.follow("tab", tab.sshSession()->states());
    const QStringList before = lines(tab);

    tab.close();
    // The answer comes after the close and is a yes. The session therefore still runs through to
    // "connected" and is closed from there, while the tab's controller reports no change and
    // prints nothing.
    ASSERT_TRUE(prompt->answer(true));
    ASSERT_TRUE(spinUntil([&] { return states.ended("tab"); }));
    EXPECT_EQ(states.statesOf("tab"),
              (std::vector<std::string>{"connecting", "authenticating", "verifyingHostKey", "connected", "closed"}));
    EXPECT_EQ(connectedChanges.count(), 0);
    EXPECT_EQ(lines(tab), before);
    EXPECT_TRUE(spinUntil([&] { return testing::establishedConnectionsTo(sshd.port()) == 0; }));
    // Leaves time for the initial command to arrive, had it been typed after all.
    spinFor(100);
    EXPECT_EQ(recorder.text(), "");
}

TEST_F(TerminalTabTest, FailedReconnectsThroughAJumpHostLeaveNoConnectionToIt) {
    fixtures::SshdFixture jumpHost;
    fixtures::SshdFixture target;
    authorize({&jumpHost, &target});
    // The relay stands in front of the target alone, so the jump host stays reachable while the
    // target refuses.
    fixtures::TcpRelay relay("127.0.0.1", target.port());
    auto jump = std::make_shared<const JumpSpec>(hopSpec(jumpHost.port()), testing::trustingVerifier());
    TerminalTab& tab = startTab(keySource(relay.port(), {}, jump), fastReconnects(5ms));
    ASSERT_TRUE(waitUntilConnected(tab));

    relay.stopListening();
    relay.dropAll();
    ASSERT_TRUE(waitForLine(tab, QString::fromStdString(TerminalTab::reconnectFailed)))
        << lines(tab).join('\n').toStdString();
    EXPECT_EQ(testing::establishedConnectionsTo(jumpHost.port()), 0u);
    // Every attempt logged into the jump host before its target refused.
    EXPECT_EQ(testing::occurrences(jumpHost.logText(), "Accepted publickey"), 1u + TerminalTab::reconnectAttempts);
}

TEST_F(TerminalTabTest, AServerThatComesBackDuringTheWaitIsReconnectedWithoutATrustQuestion) {
    fixtures::SshdFixture sshd;
    authorize({&sshd});
    auto store = std::make_shared<testing::MemoryKnownHostStore>();
    auto prompt = std::make_shared<CountingPrompt>();
    // Connects straight to the server, without a relay and with the default services, so the waits
    // take their full length.
    TerminalTab& tab = startTab(TerminalTab::SSHSource{keySpec(sshd.port()), testing::makeVerifier(store, prompt),
                                                       nullptr, {}});
    ASSERT_TRUE(waitUntilConnected(tab));
    EXPECT_EQ(prompt->questions.load(), 1);

    // Real seconds: the first attempt finds no server, the restart comes in
    // the wait before the second.
    sshd.stop();
    // The "2s" line shows that the first attempt has failed and that the second wait has begun.
    ASSERT_TRUE(waitForLine(tab, reconnectLine(2), 15000)) << lines(tab).join('\n').toStdString();
    sshd.restart();
    // The attempt count must be back at 0 too, which tells a finished reconnect from one still
    // under way.
    ASSERT_TRUE(spinUntil([&] { return tab.controller().connected() && tab.reconnectAttempt() == 0; }, 30000))
        << lines(tab).join('\n').toStdString();
    // The key accepted at the first connect was stored and matches after the restart, so there is
    // no second question and no second entry.
    EXPECT_EQ(prompt->questions.load(), 1);
    EXPECT_EQ(store->entries().size(), 1u);
}

TEST_F(TerminalTabTest, ScreenshotsOfTheTabsOwnLinesInADarkAndALightTheme) {
    fixtures::SshdFixture sshd;
    authorize({&sshd});
    fixtures::TcpRelay relay("127.0.0.1", sshd.port());
    // One server plays both parts: the jump hop reaches it directly, the target hop through the
    // relay. Stopping the relay makes the target refuse while the jump still works.
    auto jump = std::make_shared<const JumpSpec>(hopSpec(sshd.port()), testing::trustingVerifier());
    TerminalTab& tab = startTab(keySource(relay.port(), {}, jump), fastReconnects(5ms), true);
    ASSERT_TRUE(waitUntilConnected(tab));
    relay.stopListening();
    relay.dropAll();
    ASSERT_TRUE(waitForLine(tab, QString::fromStdString(TerminalTab::reconnectFailed)));

    // The tab was given no theme of its own, so the shared manager is the one to switch. It
    // belongs to the whole process, which is why the theme found here is set again at the end.
    ThemeManager& theme = ThemeManager::shared();
    const ThemeID before = theme.current();
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        test::settle();
        const QImage image = tab.controller().terminalView()->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(1, 1), colorFromHex(palette(id).termBackground));
        EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("terminal-tab"), id)));
    }
    theme.setCurrent(before);
}

// What `echo NAME=$(stty size)` printed ("rows columns"), not the echo of
// the command.
std::optional<QString> sttySize(const TerminalTab& tab, const QString& name) {
    // The echoed command has "$(" after the equals sign, so requiring digits there skips it. The
    // first match wins, which is why queries in one test use different names.
    const QRegularExpression printed(name + QStringLiteral("=(\\d+ \\d+)"));
    for (const QString& line : test::transcript(*tab.controller().terminalView())) {
        if (const auto match = printed.match(line); match.hasMatch()) return match.captured(1);
    }
    return std::nullopt;
}

TEST_F(TerminalTabTest, TelnetTabsCarryTheShellIgnoreResizesAndPrintARefusal) {
    fixtures::TelnetdServer server;
    TerminalTab& tab = startTab(TerminalTab::TelnetSource{"127.0.0.1", server.port()});
    // Checked before the event loop has run again: the banner is printed by start() itself, ahead
    // of any result of the connect.
    EXPECT_EQ(lines(tab), QStringList{bannerFor(server.port())});
    ASSERT_TRUE(waitUntilConnected(tab));
    // telnetd starts the shell once every option it offered is settled.
    ASSERT_TRUE(spinUntil([&] { return lines(tab).last() == "#" || lines(tab).last() == "$"; }))
        << lines(tab).join('\n').toStdString();

    // Without echo: the output follows the prompt on its line.
    type(tab, "echo $((6*7))X\r");
    // The typed text holds the sum and not its result, so "42X" can only come from the shell.
    ASSERT_TRUE(waitForText(tab, "42X")) << lines(tab).join('\n').toStdString();
    type(tab, "echo BEFORE=$(stty size)\r");
    ASSERT_TRUE(spinUntil([&] { return sttySize(tab, "BEFORE").has_value(); })) << lines(tab).join('\n').toStdString();
    tab.controller().sizeChanged(100, 30);
    type(tab, "echo AFTER=$(stty size)\r");
    ASSERT_TRUE(spinUntil([&] { return sttySize(tab, "AFTER").has_value(); })) << lines(tab).join('\n').toStdString();
    // The controller was told 100 by 30 in between; over telnet the remote terminal must keep the
    // size it had.
    EXPECT_EQ(sttySize(tab, "AFTER"), sttySize(tab, "BEFORE"));

    const std::uint16_t closedPort = fixtures::findFreeLoopbackPort();
    TerminalTab& refused = startTab(TerminalTab::TelnetSource{"127.0.0.1", closedPort});
    ASSERT_TRUE(waitForLine(refused, "Connection failed."));
    EXPECT_EQ(lines(refused), (QStringList{bannerFor(closedPort), "", "Connection failed."}));
}

// Signal 0 delivers nothing and just tests whether the process exists. Another error, such as
// EPERM, means it does. A child that has ended but was not yet waited for still exists, so this
// turns true after it has been reaped.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Sets an environment variable for the life of the guard.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)) {
        // qgetenv gives an empty value both for an unset variable and for an empty one; this flag
        // lets the destructor unset the first and restore the second.
        had_ = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    // Kept as a pointer, not copied, so the name must outlive the guard; a string literal does.
    const char* name_;
    QByteArray old_;
    bool had_ = false;
};

TEST_F(TerminalTabTest, LocalTabsRunTheirOwnShellFollowResizesAndStopItOnClose) {
    // The engine's choice of shell; the user's own start-up files would only
    // slow the test.
    const ScopedEnvironment shell("SHELL", "/bin/sh");
    // Declared after the guard, so the sessions are gone before SHELL gets its old value back.
    // These tabs are not in tabs_, so TearDown does not close them and the test does it itself.
    SessionsModel sessions;
    const auto tab = sessions.open(QStringLiteral("Local"), TerminalTab::LocalSource{});
    ASSERT_TRUE(waitUntilConnected(*tab));
    ASSERT_NE(tab->shell(), nullptr);

    // Typed before the prompt, the output may follow it on its line.
    type(*tab, "echo $((6*7))X\r");
    ASSERT_TRUE(waitForText(*tab, "42X")) << lines(*tab).join('\n').toStdString();
    tab->controller().sizeChanged(100, 30);
    type(*tab, "echo SIZE=$(stty size)\r");
    // stty prints rows before columns, so 100 columns by 30 rows reads "30 100".
    ASSERT_TRUE(spinUntil([&] { return sttySize(*tab, "SIZE") == QStringLiteral("30 100"); }))
        << lines(*tab).join('\n').toStdString();

    sessions.duplicate(tab->id());
    // The duplicate is expected at the end of the list. It must start a shell of its own, which
    // the two process ids confirm.
    const auto copy = sessions.tabs().back();
    ASSERT_TRUE(waitUntilConnected(*copy));
    ASSERT_NE(copy->shell(), nullptr);
    // Both ids are read before the close, since they are needed afterwards to see that the
    // processes are gone.
    const pid_t first = tab->shell()->pid();
    const pid_t second = copy->shell()->pid();
    EXPECT_NE(first, second);

    sessions.close(tab->id());
    sessions.close(copy->id());
    EXPECT_TRUE(spinUntil([&] { return processGone(first) && processGone(second); }));
    // The tab can still be asked after the close because the test holds its own pointer to it.
    EXPECT_FALSE(tab->controller().connected());
}

}  // namespace
}  // namespace orrindel
