/*
 * Runs SSHSession against sshd, small loopback servers and a relay, and compares the error connect
 * throws, the reported states, the session's log lines, and what sshd logged or which TCP
 * connections remain. Tests build a ConnectionSpec, pass it to SSHSession::create, and drive the
 * coroutines through blocking helpers that spawn them on group_ and wait for the future. States
 * are buffered from construction on, so a StateLog may follow them after the connect. sshd's log
 * covers several connections, so counting its lines often means noting its size first and waiting
 * for the connection's end.
 */
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/ProcessTree.hpp>
#include <tests/fixtures/SilentListener.hpp>
#include <tests/fixtures/SshdTest.hpp>
#include <tests/fixtures/TcpRelay.hpp>
#include <tests/fixtures/TestAccount.hpp>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The states of a successful connect in order. "authenticating" comes before "verifyingHostKey"
// because it is reported once TCP is up, when the handshake starts.
const Strings kConnectedStates{"connecting", "authenticating", "verifyingHostKey", "connected"};
constexpr auto kWait = 10s;

// The typographic quotes the session puts around names in its log lines.
std::string inQuotes(const std::string& text)
{
    return "\u201c" + text + "\u201d";
}

std::string fingerprintOf(const fixtures::KeyPair& key)
{
    // The line has the form "algorithm base64", and the fingerprint is taken over the decoded part
    // after the first space. value() throws if that part is not valid Base64.
    const auto line = key.algorithmAndBlob();
    return HostKeyFingerprint::sha256(base64Decode(line.substr(line.find(' ') + 1)).value());
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Waits until sshd has logged the end of the latest connection, so that
// everything it logged about that connection is there.
void awaitConnectionEnd(const fixtures::SshdFixture& sshd, std::size_t from)
{
    // `from` is a position in the log: an end logged before it belongs to an earlier connection
    // and does not count. The ASSERT leaves only this helper, so the calling test goes on after a
    // failure.
    ASSERT_TRUE(sshd.waitForConnectionEnd(kWait, from)) << sshd.logText();
}

class SSHSessionTest : public fixtures::SshdTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the next lines already use its sshd.
        fixtures::SshdTest::SetUp();
        key_ = sshd().generateClientKey();
        sshd().authorizeKey(key_);
    }

    // A terminal's spec: most tests here follow the road to a running shell.
    ConnectionSpec specFor(SSHAuth auth, std::uint16_t port = 0, std::string user = fixtures::defaultLoginUser())
    {
        // Port 0 stands for the fixture's own sshd. A test that really wants port 0 has to set it
        // in the finished spec, as UnreachableTargetsFailBeforeAnyHandshake does.
        ConnectionSpec spec{"127.0.0.1", port == 0 ? sshd().port() : port, std::move(user), std::move(auth), 80, 24};
        spec.terminal = true;
        return spec;
    }

    ConnectionSpec noTerminalSpec(std::uint16_t port)
    {
        // Same login, but with terminal off; the 80 × 24 size stays in the spec.
        ConnectionSpec spec = specFor(testing::keyCredential(key_.privateKey), port);
        spec.terminal = false;
        return spec;
    }

    // The defaults give a session that trusts the host key, has no jump and uses the normal time
    // limit. All sessions made here write to the one log_, so lines from several sessions of a
    // test add up there.
    std::shared_ptr<SSHSession> session(ConnectionSpec spec, HostKeyVerifier verifier = testing::trustingVerifier(),
                                        std::shared_ptr<SSHSession> jump = nullptr,
                                        std::chrono::steady_clock::duration limit = SSHSession::kConnectLimit)
    {
        return SSHSession::create(std::move(spec), std::move(verifier), group_, std::move(jump), log_.callback(),
                                  limit);
    }

    std::shared_ptr<SSHSession> keySession(std::shared_ptr<SSHSession> jump = nullptr)
    {
        return session(specFor(testing::keyCredential(key_.privateKey)), testing::trustingVerifier(), std::move(jump));
    }

    void connect(const std::shared_ptr<SSHSession>& session)
    {
        // Blocks the test's thread until the coroutine has ended, and get() rethrows its
        // exception. It must not be called from a thread of group_, which might be the one the
        // coroutine needs.
        asio::co_spawn(group_.executor(), session->connect(), asio::use_future).get();
    }

    std::optional<SSHEngineError> connectError(const std::shared_ptr<SSHSession>& session)
    {
        try {
            connect(session);
        } catch (const SSHEngineError& error) {
            // Only engine errors are turned into a value. Any other exception passes through and
            // fails the test, and a connect that succeeds is reported as a failure and gives
            // nullopt.
            return error;
        }
        ADD_FAILURE() << "connect did not fail with an engine error";
        return std::nullopt;
    }

    void disconnect(const std::shared_ptr<SSHSession>& session)
    {
        asio::co_spawn(group_.executor(), session->disconnect(), asio::use_future).get();
    }

    std::shared_ptr<AsyncStream<Bytes>> output(const std::shared_ptr<SSHSession>& session)
    {
        return asio::co_spawn(group_.executor(), session->output(), asio::use_future).get();
    }

    // Works for coroutines without a result too, since T may then be void.
    template <class T>
    T run(asio::awaitable<T> work)
    {
        return asio::co_spawn(group_.executor(), std::move(work), asio::use_future).get();
    }

    // Two threads, so handlers that share no strand can really run at the same time.
    EventLoopGroup group_{2};
    fixtures::KeyPair key_;
    testing::LogLines log_;
    testing::StateLog states_;
};

TEST_F(SSHSessionTest, AKeyLoginReportsEveryStateInOrderAndDisconnectEndsBothStreams)
{
    auto store = std::make_shared<testing::MemoryKnownHostStore>();
    auto target = session(specFor(testing::keyCredential(key_.privateKey)),
                          testing::makeVerifier(store, std::make_shared<testing::AnsweringPrompt>(true)));
    connect(target);

    // Read only now: the stream kept every state since construction.
    states_.follow("target", target->states());
    EXPECT_EQ(states_.statesOf("target"), kConnectedStates);
    const auto shell = output(target);
    // The first output shows that a shell is running behind the channel, not merely that the login
    // went through.
    const auto prompt = shell->next(asio::use_future).get();
    ASSERT_TRUE(prompt.has_value());
    EXPECT_FALSE(prompt->empty());

    const std::string user = fixtures::defaultLoginUser();
    // Compared as a whole list: an extra line or a changed order fails as well.
    EXPECT_EQ(log_.lines(), (Strings{"\u2022 TCP connected; starting SSH handshake",
                                     "\u2022 Server host key: ssh-ed25519 " + fingerprintOf(sshd().hostKey()),
                                     "\u2022 Authenticating as " + inQuotes(user) + " with key " + fingerprintOf(key_)}));
    // The prompt's yes must have led to exactly one stored key, filed under the host and port that
    // were dialled.
    const auto known = store->entries();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].hostname, "127.0.0.1");
    EXPECT_EQ(known[0].port, sshd().port());
    EXPECT_EQ(known[0].keyType, "ssh-ed25519");

    disconnect(target);
    EXPECT_TRUE(states_.ended("target"));
    // A wanted disconnect reports "closed" without a reason in brackets, unlike the failures in
    // the tests below.
    EXPECT_EQ(states_.statesOf("target").back(), "closed");
    testing::readStream(*shell);
    EXPECT_TRUE(shell->finished());
    EXPECT_EQ(testing::establishedConnectionsTo(sshd().port()), 0u);
}

TEST_F(SSHSessionTest, ThePtyIsAnXterm256colorOfTheSpecsSize)
{
    // The forced command takes the place of the shell and prints what its terminal looks like from
    // the server's side. `stty size` puts rows first, so 123 columns and 45 rows read "45 123".
    fixtures::SshdFixture forced(fixtures::SshdConfig{.options = {"ForceCommand echo TERM=$TERM SIZE=$(stty size)"}});
    forced.authorizeKey(key_);
    auto spec = specFor(testing::keyCredential(key_.privateKey), forced.port());
    spec.cols = 123;
    spec.rows = 45;
    auto target = session(std::move(spec));
    connect(target);
    // Reads until the stream ends, which happens by itself because the forced command exits after
    // its one line.
    const auto printed = text(testing::readStream(*output(target)));
    EXPECT_NE(printed.find("TERM=xterm-256color SIZE=45 123"), std::string::npos) << printed;
    disconnect(target);
}

TEST_F(SSHSessionTest, EveryKeyTypeTheImporterReadsLogsIn)
{
    // The number is the curve size; Ed25519 has just one, so it gets 0. The value also makes the
    // file names differ: typed_0, typed_256, typed_384, typed_521.
    const std::vector<std::pair<fixtures::KeyType, int>> kinds{
        {fixtures::KeyType::Ed25519, 0}, {fixtures::KeyType::Ecdsa, 256}, {fixtures::KeyType::Ecdsa, 384},
        {fixtures::KeyType::Ecdsa, 521}};
    for (const auto& [type, bits] : kinds) {
        SCOPED_TRACE(std::string(fixtures::keyTypeName(type)) + " " + std::to_string(bits));
        const auto key = fixtures::generateKeyPair(sshd().directory() / ("typed_" + std::to_string(bits)), type, {}, {},
                                                   bits);
        sshd().authorizeKey(key);
        auto target = session(specFor(testing::keyCredential(key.privateKey)));
        ASSERT_NO_THROW(connect(target));
        // log_ still holds the lines of the earlier rounds, so it is the fingerprint that ties the
        // match to this key.
        EXPECT_TRUE(log_.contains("\u2022 Authenticating as " + inQuotes(fixtures::defaultLoginUser()) + " with key " +
                                  fingerprintOf(key)));
        disconnect(target);
    }
}

TEST_F(SSHSessionTest, AKeyTheServerDoesNotKnowIsOfferedOnceAndFailsAsKey)
{
    // Generated but not authorised, so sshd has no reason to accept it.
    const auto stranger = sshd().generateClientKey();
    const auto logStart = sshd().log().size();
    auto target = session(specFor(testing::keyCredential(stranger.privateKey)));
    const auto error = connectError(target);
    EXPECT_EQ(error, SSHEngineError::authFailed("key"));

    states_.follow("target", target->states());
    EXPECT_EQ(states_.statesOf("target"),
              (Strings{"connecting", "authenticating", "verifyingHostKey", "closed(authentication or channel failed)"}));
    const std::string user = fixtures::defaultLoginUser();
    EXPECT_TRUE(log_.contains("\u2022 Authenticating as " + inQuotes(user) + " with key " + fingerprintOf(stranger)));
    EXPECT_TRUE(log_.contains("\u2022 Server rejected key for " + inQuotes(user) +
                              ". Server still offers: password, publickey."));
    awaitConnectionEnd(sshd(), logStart);
    // One request with this method means that the key was tried once and not offered again after
    // the refusal. Only the log after logStart counts, and only once the connection's end is in
    // it.
    EXPECT_EQ(testing::occurrences(sshd().logText().substr(logStart), "ssh-connection method publickey"), 1u);
    disconnect(target);
}

TEST_F(SSHSessionTest, PasswordLoginsSucceedWithTheRightPasswordAndFailAsPasswordWithAWrongOne)
{
    ORRINDEL_REQUIRE_TEST_ACCOUNT(account);
    auto good = session(specFor(SSHAuth::password(account.password), 0, account.name));
    connect(good);
    EXPECT_TRUE(log_.contains("\u2022 Authenticating as " + inQuotes(account.name) + " with password"));
    disconnect(good);
    // The good login's end is logged after it has gone: counted from here,
    // it would stand for the wrong one's.
    awaitConnectionEnd(sshd(), 0);

    // Taken after the first login's end was awaited, so the wait below can be satisfied only by
    // the second connection.
    const auto logStart = sshd().log().size();
    auto wrong = session(specFor(SSHAuth::password(account.password + "-wrong"), 0, account.name));
    EXPECT_EQ(connectError(wrong), SSHEngineError::authFailed("password"));
    EXPECT_TRUE(log_.contains("\u2022 Server rejected password for " + inQuotes(account.name) +
                              ". Server still offers: password, publickey."));
    awaitConnectionEnd(sshd(), logStart);
    // The wrong password reached the server exactly once, so a refusal does not trigger another
    // try with it.
    EXPECT_EQ(testing::occurrences(sshd().logText().substr(logStart), "Failed password"), 1u);
    disconnect(wrong);
}

TEST_F(SSHSessionTest, APasswordIsNeverSentToAServerThatDoesNotOfferPasswordLogins)
{
    ORRINDEL_REQUIRE_TEST_ACCOUNT(account);
    // A server of its own with a log of its own, so the counts below can cover the whole log.
    fixtures::SshdFixture keysOnly(fixtures::SshdConfig{.options = {"PasswordAuthentication no"}});
    auto target = session(specFor(SSHAuth::password(account.password), keysOnly.port(), account.name));
    EXPECT_EQ(connectError(target), SSHEngineError::authFailed("password"));
    // The start of the line stops before the typographic apostrophe; the comparison then covers
    // the full text and shows that the line was logged once.
    EXPECT_EQ(log_.startingWith("\u2022 Server doesn"),
              Strings{"\u2022 Server doesn\u2019t offer password auth (offers: publickey)."});
    awaitConnectionEnd(keysOnly, 0);
    // A count of zero proves something only when the log is complete, which is why the
    // connection's end is awaited first.
    EXPECT_EQ(testing::occurrences(keysOnly.logText(), "ssh-connection method password"), 0u);
    EXPECT_EQ(testing::occurrences(keysOnly.logText(), "Failed password"), 0u);
    disconnect(target);
}

TEST_F(SSHSessionTest, ACertificateLogsInWithItsKeyIdentifier)
{
    const auto authority = sshd().makeCertificateAuthority();
    // This key is not authorised by itself; what lets it in is the authority's signature for the
    // login's user name.
    const auto user = sshd().generateClientKey();
    const auto certificate =
        sshd().signUserCertificate(user, authority, "orrindel-cert-7", {fixtures::defaultLoginUser()});
    auto target = session(specFor(testing::certificateCredential(user.privateKey, certificate)));
    connect(target);
    EXPECT_TRUE(log_.contains("\u2022 Authenticating as " + inQuotes(fixtures::defaultLoginUser()) +
                              " with certificate (key \u201corrindel-cert-7\u201d)"));
    // The server names the certificate's identifier too, which shows that it was the certificate
    // that logged in.
    EXPECT_TRUE(sshd().log().waitForLineContaining("ID orrindel-cert-7", kWait).has_value()) << sshd().logText();
    disconnect(target);
}

TEST_F(SSHSessionTest, APlainKeyGivenAsTheCertificateIsNotOfferedAtAll)
{
    // The bare key would log in: it is authorised.
    const auto logStart = sshd().log().size();
    // Passes a plain public key where a certificate belongs. If the session fell back to it, the
    // login would succeed and connectError() would report that.
    auto credential = SSHAuth::certificate(testing::readPrivateKey(key_.privateKey), testing::libsshKey(key_.privateKey));
    auto target = session(specFor(std::move(credential)));
    EXPECT_EQ(connectError(target), SSHEngineError::authFailed("key"));
    awaitConnectionEnd(sshd(), logStart);
    // Zero requests with a key: the credential was turned down on our side, although the error
    // reads like a refusal by the server.
    EXPECT_EQ(testing::occurrences(sshd().logText().substr(logStart), "ssh-connection method publickey"), 0u);
    disconnect(target);
}

TEST_F(SSHSessionTest, UnreachableTargetsFailBeforeAnyHandshake)
{
    struct Case {
        std::string label;
        std::string host;
        std::int64_t port;
        std::string logLine;  // empty: any description
    };
    // Covers a refused connect, a name that does not resolve, and input that is rejected on its
    // own. ".invalid" is reserved for names that never resolve.
    const std::vector<Case> cases{
        {"refused port", "127.0.0.1", fixtures::findFreeLoopbackPort(), {}},
        {"unknown name", "no-such-host.invalid", 22, {}},
        {"port 0", "127.0.0.1", 0, "\u2022 TCP connect failed: port out of range"},
        // Narrowed to 16 bits this would be sshd's own port.
        {"port beyond 65535", "127.0.0.1", std::int64_t{sshd().port()} + 65536,
         "\u2022 TCP connect failed: port out of range"},
        {"negative port", "127.0.0.1", -22, "\u2022 TCP connect failed: port out of range"},
        {"user in the host", fixtures::defaultLoginUser() + "@127.0.0.1", sshd().port(),
         "\u2022 TCP connect failed: invalid host name"},
        {"space in the host", "127.0.0.1 ", sshd().port(), "\u2022 TCP connect failed: invalid host name"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        auto spec = specFor(testing::keyCredential(key_.privateKey));
        // Host and port are set after specFor(), which would otherwise replace port 0 with sshd's
        // port. With sshd on 2222, for example, the port beyond the range is 67758, and 67758 -
        // 65536 is 2222 again.
        spec.host = entry.host;
        spec.port = entry.port;
        // A log of its own for each case, so that exactly one line can be demanded.
        testing::LogLines lines;
        auto target = SSHSession::create(spec, testing::trustingVerifier(), group_, nullptr, lines.callback());
        EXPECT_EQ(connectError(target), SSHEngineError::unreachable());
        states_.follow(entry.label, target->states());
        EXPECT_EQ(states_.statesOf(entry.label), (Strings{"connecting", "closed(connect failed)"}));
        const auto logged = lines.lines();
        ASSERT_EQ(logged.size(), 1u);
        if (entry.logLine.empty()) {
            // rfind() from position 0 matches only at the start, so this checks the prefix. The
            // next check asks for some text behind it, whose wording depends on the system.
            EXPECT_EQ(logged[0].rfind("\u2022 TCP connect failed: ", 0), 0u) << logged[0];
            EXPECT_GT(logged[0].size(), std::string("\u2022 TCP connect failed: ").size());
        } else {
            EXPECT_EQ(logged[0], entry.logLine);
        }
    }
    // With a wait of 0 ms this only searches what is already logged: no case got as far as sshd,
    // including those that used its real port.
    EXPECT_EQ(sshd().log().waitForLineContaining("Connection from", 0ms), std::nullopt);
}

TEST_F(SSHSessionTest, ATcpConnectThatNeverCompletesTimesOut)
{
    // Its listen queue is full, so the connect is never answered: whether
    // the TCP connect's own limit or the connect's passes first, the connect
    // timed out (the road the connect gave up may still report its own end).
    fixtures::SilentListener silent;
    auto spec = specFor(testing::keyCredential(key_.privateKey));
    spec.port = silent.port();
    // Created directly, without a log callback and with a limit of 300 ms, so the test does not
    // wait for the normal limit.
    auto target = SSHSession::create(spec, testing::trustingVerifier(), group_, nullptr, nullptr, 300ms);
    EXPECT_EQ(connectError(target), SSHEngineError::timeout());
    states_.follow("silent", target->states());
    const auto states = states_.statesOf("silent");
    ASSERT_GE(states.size(), 2u);
    // Only the first two states are fixed; a later one may come from the attempt that was given
    // up.
    EXPECT_EQ(Strings(states.begin(), states.begin() + 2), (Strings{"connecting", "closed(connection timed out)"}));
}

TEST_F(SSHSessionTest, APeerThatIsNoSSHServerFailsTheHandshakeAsUnreachableNotAsARefusedLogin)
{
    struct Case {
        const char* name;
        testing::LoopbackServer::Handler peer;
    };
    // Three ways to fail after TCP is up but before a host key exists.
    const std::vector<Case> cases{
        {"closes at once", testing::closeAtOnce},
        {"resets once the client spoke", testing::resetOnFirstBytes},
        {"answers as HTTP", testing::answerAsHttp},
    };
    const std::string failed = "\u2022 SSH handshake failed: ";
    for (const auto& c : cases) {
        testing::LoopbackServer peer(c.peer);
        // Repeated with a password, because the kind of credential must not turn a failed
        // handshake into a failed login.
        for (const bool withKey : {true, false}) {
            const std::string label = std::string(c.name) + (withKey ? ", key" : ", password");
            SCOPED_TRACE(label);
            auto auth = withKey ? testing::keyCredential(key_.privateKey) : SSHAuth::password("secret");
            testing::LogLines lines;
            auto target = SSHSession::create(specFor(std::move(auth), peer.port()), testing::trustingVerifier(), group_,
                                             nullptr, lines.callback());
            EXPECT_EQ(connectError(target), SSHEngineError::unreachable());
            states_.follow(label, target->states());
            // "verifyingHostKey" is missing, since the peer never got as far as presenting a key.
            EXPECT_EQ(states_.statesOf(label), (Strings{"connecting", "authenticating", "closed(connect failed)"}));
            const auto logged = lines.lines();
            ASSERT_EQ(logged.size(), 2u);
            EXPECT_EQ(logged[0], "\u2022 TCP connected; starting SSH handshake");
            EXPECT_EQ(logged[1].rfind(failed, 0), 0u) << logged[1];
            EXPECT_GT(logged[1].size(), failed.size()) << logged[1];
            // The text behind the prefix is not fixed by the checks, so it is printed for whoever
            // reads the test's output.
            std::cout << label << ": " << logged[1] << "\n";
            disconnect(target);
        }
    }
}

TEST_F(SSHSessionTest, AServerThatRefusesTheTerminalOrTheShellSaysWhichAfterAcceptingTheKey)
{
    ORRINDEL_REQUIRE_TEST_ACCOUNT(account);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // One process for the login's user: the session's own process takes
        // it, so the shell's fork fails after the pty was granted.
        bool noProcessForTheShell;
        SSHEngineError error;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"PermitTTY no", {"PermitTTY no"}, false, SSHEngineError::ptyRefused(),
         "The server refused to open a terminal (pty) for this login."},
        {"no process for the shell", {}, true, SSHEngineError::shellRefused(),
         "The server refused to start a shell for this login."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::SshdFixture server(fixtures::SshdConfig{.options = c.options});
        // Authorised for the separate test account, because the process limit below counts per
        // user: the account running the tests would already have processes of its own.
        server.authorizeKey(key_, account.name);
        if (c.noProcessForTheShell) {
            const rlimit one{1, 1};
            // Set on the running server from outside; the processes it forks for connections
            // inherit the limit.
            ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NPROC, &one, nullptr), 0);
        }
        auto target = session(specFor(testing::keyCredential(key_.privateKey), server.port(), account.name));
        const auto error = connectError(target);
        EXPECT_EQ(error, c.error);
        // Checked before the dereference below, as connectError() gives nullopt when the connect
        // succeeded.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->userMessage(), c.sentence);
        testing::StateLog states;
        states.follow("target", target->states());
        EXPECT_EQ(states.statesOf("target"), (Strings{"connecting", "authenticating", "verifyingHostKey",
                                                      "closed(authentication or channel failed)"}));
        // The state's text covers login and channel failures alike, so the server's log has to
        // show that the key was accepted and the refusal came after it.
        EXPECT_TRUE(server.log().waitForLineContaining("Accepted publickey", kWait).has_value()) << server.logText();
        disconnect(target);
    }
}

TEST_F(SSHSessionTest, WithoutATerminalASessionIsConnectedOnceLoggedInAndOpensNoChannelOfItsOwn)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* keyOptions;
    };
    // Two logins that would refuse a terminal and one that would grant it: the session must not
    // ask in any of them.
    const std::vector<Case> cases{
        {"sftp-only account", {"PermitTTY no", "ForceCommand internal-sftp"}, ""},
        {"tunnel-only key", {}, "restrict,port-forwarding"},
        {"ordinary account", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::SshdFixture server(fixtures::SshdConfig{.options = c.options});
        server.authorizeKey(key_, {}, c.keyOptions);
        auto target = session(noTerminalSpec(server.port()));
        // Fetched before the connect and compared afterwards, to show that connecting does not
        // replace the stream.
        const auto placeholder = output(target);
        connect(target);
        testing::StateLog states;
        states.follow("target", target->states());
        EXPECT_EQ(states.statesOf("target"), kConnectedStates);

        // Typing and resizing go nowhere; nothing ever feeds the output.
        run(target->send(bytesOf("echo typed\r")));
        run(target->resize(120, 40));
        // Compares the pointers: it is still the same stream object, not just another empty one.
        EXPECT_EQ(output(target), placeholder);
        EXPECT_FALSE(placeholder->finished());
        EXPECT_EQ(placeholder->bufferedWeight(), 0u);

        // What the session carries opens channels of its own on it.
        const auto client = run(target->openSFTP());
        // A non-empty path means that a request and its answer crossed the new channel, so the
        // login is usable although no shell was opened.
        EXPECT_FALSE(run(client->realpath(".")).empty());

        // Noted before the disconnect; taken afterwards, the end might already be logged and the
        // wait would miss it.
        const auto logStart = server.log().size();
        disconnect(target);
        awaitConnectionEnd(server, logStart);
        const std::string log = server.logText();
        // The SFTP client's channel is the one session channel in the log. A second would be one
        // the session opened on its own account.
        EXPECT_EQ(testing::occurrences(log, "ctype session"), 1u) << log;
        EXPECT_EQ(testing::occurrences(log, "req pty-req"), 0u);
        EXPECT_EQ(testing::occurrences(log, "Starting session: shell"), 0u);
        EXPECT_EQ(states.statesOf("target").back(), "closed");
    }
}

TEST_F(SSHSessionTest, AServerThatNeverSpeaksTimesOutWithoutConnectionLost)
{
    // Accepts and reads but never answers, so the handshake stays stuck with TCP up.
    testing::LoopbackServer silent([](int fd) { testing::readAll(fd); });
    auto target = session(specFor(testing::keyCredential(key_.privateKey), silent.port()),
                          testing::trustingVerifier(), nullptr, 300ms);
    EXPECT_EQ(connectError(target), SSHEngineError::timeout());

    states_.follow("target", target->states());
    auto states = states_.statesOf("target");
    // Two states on the way up and two closings: one from the time limit and one from the attempt
    // it ended.
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(Strings(states.begin(), states.begin() + 2), (Strings{"connecting", "authenticating"}));
    // The two closings come from different places and may arrive in either order, so they are
    // sorted before the comparison.
    std::sort(states.begin() + 2, states.end());
    EXPECT_EQ(Strings(states.begin() + 2, states.end()),
              (Strings{"closed(authentication or channel failed)", "closed(connection timed out)"}));
    EXPECT_EQ(testing::establishedConnectionsTo(silent.port()), 0u);
    disconnect(target);
    // The disconnect adds its own plain "closed" even after a failed connect.
    EXPECT_EQ(states_.statesOf("target").back(), "closed");
}

TEST_F(SSHSessionTest, CancellingTheConnectEndsItOnceTheRoadHasEndedAndLeavesNothingOpen)
{
    testing::LoopbackServer silent([](int fd) { testing::readAll(fd); });
    auto target = session(specFor(testing::keyCredential(key_.privateKey), silent.port()));
    states_.follow("target", target->states());
    // The connect and the cancel share this strand. A cancellation signal is not thread-safe, so
    // emitting it from the test's thread could race with the coroutine.
    const auto strand = testing::newStrand(group_);
    asio::cancellation_signal cancel;
    auto connecting = asio::co_spawn(strand, target->connect(),
                                     asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    // Waits until the handshake is under way, so the cancel hits it in the middle and not before
    // it began.
    ASSERT_TRUE(states_.waitForState("target", "authenticating", kWait));
    asio::post(strand, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });

    try {
        // Returns only when the coroutine has ended, so the checks below need no further wait, and
        // `cancel` outlives the handler that refers to it.
        connecting.get();
        ADD_FAILURE() << "connect succeeded";
    } catch (const std::system_error& error) {
        // A cancel surfaces as asio's own error code and not as an SSHEngineError, so a caller can
        // tell it from a failed connect.
        EXPECT_EQ(error.code(), std::error_code(asio::error::operation_aborted));
    }
    EXPECT_EQ(states_.statesOf("target"),
              (Strings{"connecting", "authenticating", "closed(authentication or channel failed)"}));
    EXPECT_EQ(testing::establishedConnectionsTo(silent.port()), 0u);
    disconnect(target);
}

TEST_F(SSHSessionTest, ADisconnectDuringTheHandshakeFailsTheConnectAndEndsTheStream)
{
    testing::LoopbackServer silent([](int fd) { testing::readAll(fd); });
    auto target = session(specFor(testing::keyCredential(key_.privateKey), silent.port()));
    states_.follow("target", target->states());
    auto connecting = asio::co_spawn(group_.executor(), target->connect(), asio::use_future);
    ASSERT_TRUE(states_.waitForState("target", "authenticating", kWait));
    disconnect(target);
    // Here the connect was not cancelled itself; its session was closed under it, which it reports
    // as an engine error.
    EXPECT_THROW(connecting.get(), SSHEngineError);
    // The road's own failure came after the stream had ended.
    EXPECT_EQ(states_.entries(),
              (Strings{"target: connecting", "target: authenticating", "target: closed", "target: end"}));
    EXPECT_EQ(testing::establishedConnectionsTo(silent.port()), 0u);
}

TEST_F(SSHSessionTest, ATrustQuestionLeftOpenTimesOutYetItsLateAnswerIsStored)
{
    auto store = std::make_shared<testing::MemoryKnownHostStore>();
    // A prompt that holds its question open until the test answers, so the limit of 1500 ms passes
    // while the user is still being asked.
    auto prompt = std::make_shared<testing::HeldPrompt>();
    auto target = session(specFor(testing::keyCredential(key_.privateKey)), testing::makeVerifier(store, prompt),
                          nullptr, 1500ms);
    EXPECT_EQ(connectError(target), SSHEngineError::timeout());

    // The transport is gone while the question is still open.
    EXPECT_TRUE(prompt->asked());
    EXPECT_EQ(testing::establishedConnectionsTo(sshd().port()), 0u);
    // No answer yet, so nothing may be stored; the entry found below can come only from the late
    // answer.
    EXPECT_TRUE(store->entries().empty());
    states_.follow("target", target->states());
    auto states = states_.statesOf("target");
    ASSERT_EQ(states.size(), 5u);
    // Sorted for the same reason as in the silent server's test: the three states before are
    // fixed, the two closings are not.
    std::sort(states.begin() + 3, states.end());
    EXPECT_EQ(states, (Strings{"connecting", "authenticating", "verifyingHostKey",
                               "closed(authentication or channel failed)", "closed(connection timed out)"}));

    // Answers after the connect has failed. The question outlives its connection, and the user's
    // decision is kept for the next one.
    ASSERT_TRUE(prompt->answer(true));
    ASSERT_TRUE(store->waitForEntries(1, kWait));
    EXPECT_EQ(store->entries()[0].keyType, "ssh-ed25519");
    disconnect(target);
}

TEST_F(SSHSessionTest, ADeclinedHostKeyIsRejectedBeforeAnyAuthentication)
{
    auto store = std::make_shared<testing::MemoryKnownHostStore>();
    const auto logStart = sshd().log().size();
    auto target = session(specFor(testing::keyCredential(key_.privateKey)),
                          testing::makeVerifier(store, std::make_shared<testing::AnsweringPrompt>(false)));
    const auto error = connectError(target);
    ASSERT_EQ(error, SSHEngineError::hostKeyRejected());
    EXPECT_EQ(error->userMessage(), "Host key verification was rejected.");
    EXPECT_TRUE(store->entries().empty());
    states_.follow("target", target->states());
    EXPECT_EQ(states_.statesOf("target"),
              (Strings{"connecting", "authenticating", "verifyingHostKey", "closed(authentication or channel failed)"}));
    EXPECT_TRUE(log_.startingWith("\u2022 Authenticating").empty());
    awaitConnectionEnd(sshd(), logStart);
    // Not a single authentication request reached the server, so neither the user name nor the key
    // was shown to a host that was not trusted.
    EXPECT_EQ(testing::occurrences(sshd().logText().substr(logStart), "userauth-request"), 0u);
    disconnect(target);
}

TEST_F(SSHSessionTest, JumpChainsComeUpFromTheFarEndAndCloseFarHopFirst)
{
    for (const int hops : {1, 2}) {
        SCOPED_TRACE(std::to_string(hops) + " hops");
        testing::StateLog states;
        std::vector<std::shared_ptr<SSHSession>> chain;
        // Each session gets the one before it as its jump, so chain[0] is the hop we dial
        // ourselves and the last one is the target. With two hops the labels are hop0, hop1 and
        // target, all served by the same sshd.
        for (int i = 0; i <= hops; ++i) chain.push_back(keySession(chain.empty() ? nullptr : chain.back()));
        Strings labels;
        for (int i = 0; i <= hops; ++i) {
            labels.push_back(i == hops ? "target" : "hop" + std::to_string(i));
            states.follow(labels.back(), chain[i]->states());
        }

        connect(chain.back());
        Strings order;
        for (const auto& entry : states.entries()) {
            // Keeps just the two states that mark the start of a hop's handshake and its success,
            // so the entries of all hops can be compared as one sequence.
            if (entry.find("connected") != std::string::npos || entry.find("authenticating") != std::string::npos) {
                order.push_back(entry);
            }
        }
        Strings expected;
        for (const auto& label : labels) {
            EXPECT_EQ(states.statesOf(label), kConnectedStates) << label;
            // With one hop this gives hop0 authenticating, hop0 connected, target authenticating,
            // target connected: a hop must be up before the next one starts its handshake through
            // it.
            expected.push_back(label + ": authenticating");
            expected.push_back(label + ": connected");
        }
        EXPECT_EQ(order, expected);
        // Only the far hop is a TCP connection of ours.
        EXPECT_EQ(testing::establishedConnectionsTo(sshd().port()), 1u);

        // Disconnecting the target alone has to bring down the whole chain.
        disconnect(chain.back());
        Strings closings;
        for (const auto& entry : states.entries()) {
            if (entry.find("closed") != std::string::npos) closings.push_back(entry);
        }
        Strings expectedClosings;
        for (const auto& label : labels) {
            // Same order as on the way up: hop0 closes first and the target last.
            expectedClosings.push_back(label + ": closed");
            EXPECT_TRUE(states.ended(label)) << label;
        }
        EXPECT_EQ(closings, expectedClosings);
        EXPECT_EQ(testing::establishedConnectionsTo(sshd().port()), 0u);
    }
}

TEST_F(SSHSessionTest, AFailingTargetLeavesNoConnectionToItsJumpHost)
{
    const auto stranger = sshd().generateClientKey();
    auto jump = keySession();
    auto target = session(specFor(testing::keyCredential(stranger.privateKey)), testing::trustingVerifier(), jump);
    // Followed through its own stream, because the error of the connect tells nothing about what
    // became of the jump.
    states_.follow("jump", jump->states());
    EXPECT_EQ(connectError(target), SSHEngineError::authFailed("key"));
    EXPECT_EQ(testing::establishedConnectionsTo(sshd().port()), 0u);
    EXPECT_TRUE(states_.ended("jump"));
    // The jump did connect, and it ends with a plain "closed": it was shut down on purpose when
    // the target failed and was not lost.
    EXPECT_EQ(states_.statesOf("jump"),
              (Strings{"connecting", "authenticating", "verifyingHostKey", "connected", "closed"}));
    disconnect(target);
}

TEST_F(SSHSessionTest, AJumpThatCannotLogInFailsTheTargetWithTheJumpsOwnError)
{
    const auto stranger = sshd().generateClientKey();
    // The jump has the unknown key, while the target's own key would be accepted.
    auto jump = session(specFor(testing::keyCredential(stranger.privateKey)));
    auto target = keySession(jump);
    EXPECT_EQ(connectError(target), SSHEngineError::authFailed("key"));
    states_.follow("target", target->states());
    // For the target the jump's login is part of connecting, so it never reaches "authenticating",
    // although the error it throws is the jump's.
    EXPECT_EQ(states_.statesOf("target"), (Strings{"connecting", "closed(connect failed)"}));
    EXPECT_EQ(testing::establishedConnectionsTo(sshd().port()), 0u);
    disconnect(target);
}

TEST_F(SSHSessionTest, AJumpThatMayNotForwardMakesTheTargetUnreachable)
{
    // The login on this server works, but it refuses to open the channel that would carry the
    // target's connection.
    fixtures::SshdFixture noForwarding(fixtures::SshdConfig{.options = {"AllowTcpForwarding no"}});
    noForwarding.authorizeKey(key_);
    auto jump = session(specFor(testing::keyCredential(key_.privateKey), noForwarding.port()));
    auto target = keySession(jump);
    EXPECT_EQ(connectError(target), SSHEngineError::unreachable());
    states_.follow("target", target->states());
    EXPECT_EQ(states_.statesOf("target"), (Strings{"connecting", "closed(connect failed)"}));
    // log_ is shared by the jump and the target, so this also shows that the failure was logged
    // once and not by both.
    EXPECT_EQ(log_.startingWith("\u2022 TCP connect failed: ").size(), 1u);
    EXPECT_EQ(testing::establishedConnectionsTo(noForwarding.port()), 0u);
    disconnect(target);
}

TEST_F(SSHSessionTest, KillingTheServersSessionProcessReportsConnectionLostOnceAndEndsTheStreams)
{
    const auto logStart = sshd().log().size();
    auto target = keySession();
    connect(target);
    states_.follow("target", target->states());
    const auto shell = output(target);

    const auto forked = sshd().log().waitForLineContaining("Forked child ", kWait, logStart);
    ASSERT_TRUE(forked.has_value()) << sshd().logText();
    // "Forked child " is 13 characters long, and stoi() stops at the first character that is no
    // digit, so "Forked child 4711." gives 4711.
    const pid_t child = std::stoi(forked->substr(forked->find("Forked child ") + 13));
    fixtures::killProcessTree(child, {}, kWait);

    // The loss has to be noticed without help from the test: nothing is sent and nothing is
    // disconnected before this wait.
    ASSERT_TRUE(states_.waitForEnd("target", kWait));
    Strings expected = kConnectedStates;
    expected.push_back("closed(connection lost)");
    EXPECT_EQ(states_.statesOf("target"), expected);
    testing::readStream(*shell);
    EXPECT_TRUE(shell->finished());
    disconnect(target);
    // The stream has ended, so the disconnect adds no "closed" after the loss.
    EXPECT_EQ(states_.statesOf("target"), expected);
}

TEST_F(SSHSessionTest, ALostTargetDisconnectsItsJumpChain)
{
    auto jump = keySession();
    auto target = keySession(jump);
    connect(target);
    states_.follow("jump", jump->states());
    states_.follow("target", target->states());

    // The second connection sshd serves is the target's, through the jump.
    const auto first = sshd().log().waitForLineContaining("Forked child ", kWait);
    ASSERT_TRUE(first.has_value());
    // Accepts any such line that differs from the first. The lines carry the process id, so
    // another child gives another line.
    const auto second = sshd().log().waitForLine(
        [&](std::string_view line) { return line.find("Forked child ") != std::string_view::npos && line != *first; },
        kWait);
    ASSERT_TRUE(second.has_value()) << sshd().logText();
    fixtures::killProcessTree(std::stoi(second->substr(second->find("Forked child ") + 13)), {}, kWait);

    ASSERT_TRUE(states_.waitForEnd("target", kWait));
    ASSERT_TRUE(states_.waitForEnd("jump", kWait));
    EXPECT_EQ(states_.statesOf("target").back(), "closed(connection lost)");
    // Only the target was lost. The jump's connection still worked and was closed in consequence,
    // so it reports no loss.
    EXPECT_EQ(states_.statesOf("jump").back(), "closed");
    EXPECT_EQ(testing::establishedConnectionsTo(sshd().port()), 0u);
    disconnect(target);
}

TEST_F(SSHSessionTest, ALostConnectionIsReportedAndTellsWhetherTheShellHadEndedBeforeIt)
{
    struct Case {
        const char* name;
        bool terminal;
        bool exitFirst;
    };
    for (const Case c : {Case{"shell running", true, false}, Case{"shell exited", true, true},
                         Case{"no terminal", false, false}}) {
        SCOPED_TRACE(c.name);
        // Stands between the session and sshd, so the connection can be cut without killing a
        // process on the server.
        fixtures::TcpRelay relay{"127.0.0.1", sshd().port()};
        auto target = session(c.terminal ? specFor(testing::keyCredential(key_.privateKey), relay.port())
                                         : noTerminalSpec(relay.port()));
        connect(target);
        testing::StateLog states;
        states.follow("target", target->states());
        const auto shell = output(target);
        if (c.exitFirst) {
            // Ends the shell from the inside, as a user would, while the SSH connection below it
            // stays up.
            asio::co_spawn(group_.executor(), target->send(bytesOf("exit\r")), asio::use_future).get();
            // The shell's channel ends; the connection stays and says nothing.
            testing::readStream(*shell);
            EXPECT_EQ(states.statesOf("target"), kConnectedStates);
        }
        relay.dropAll();
        ASSERT_TRUE(states.waitForEnd("target", kWait));
        EXPECT_EQ(states.statesOf("target").back(), "closed(connection lost)");
        // True only for the case where the shell had exited. Without a terminal there was no shell
        // that could have ended, so it stays false.
        EXPECT_EQ(target->shellEndedBeforeLoss(), c.exitFirst);
        disconnect(target);
    }
}

TEST_F(SSHSessionTest, DisconnectingASessionThatNeverConnectedClosesItsChainFarHopFirst)
{
    auto jump = keySession();
    auto target = keySession(jump);
    states_.follow("jump", jump->states());
    states_.follow("target", target->states());
    disconnect(target);
    // Both streams get their closing state and their end although nothing was ever connected, and
    // the jump is finished completely before the target closes.
    EXPECT_EQ(states_.entries(), (Strings{"jump: closed", "jump: end", "target: closed", "target: end"}));
    EXPECT_EQ(sshd().log().waitForLineContaining("Connection from", 0ms), std::nullopt);
}

}  // namespace
}  // namespace orrindel
