/*
 * Runs SSH connections against a real sshd on the loopback interface, from the handshake through
 * login and commands to the different ways a connection ends. The tests run on their own thread
 * and reach a connection and its channels mostly through its strand, with runOn for coroutines and
 * onStrand for plain calls, while output is read through streams that end with the channel. The
 * endings differ in what they report: a killed server process counts as loss, a close() does not.
 */
#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/HostKeyAlgorithms.hpp>
#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/ProcessTree.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>

namespace orrindel {
namespace {

using namespace std::chrono_literals;
using testing::ExecChannel;

constexpr std::size_t kSixteenMiB = 16u << 20;

class SSHConnectionTest : public fixtures::SshdTest {
protected:
    // The base class goes first because it provides the sshd that makes the key and then has to
    // accept it.
    void SetUp() override
    {
        fixtures::SshdTest::SetUp();
        key_ = sshd().generateClientKey();
        sshd().authorizeKey(key_);
    }

    std::shared_ptr<SSHConnection> login()
    {
        return testing::openLoggedIn(strand_, sshd().port(), fixtures::defaultLoginUser(), key_.privateKey);
    }

    ExecChannel exec(const std::shared_ptr<SSHConnection>& connection, const std::string& command)
    {
        return testing::runOn(strand_, testing::openExec(connection, command));
    }

    // Declared before strand_, which is made from it; members are initialised in this order and
    // destroyed in reverse.
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    fixtures::KeyPair key_;
};

// Counts loss reports and lets a test wait for the first one. The counter is atomic because the
// test thread reads it while the report may come from another.
struct LossCounter final : SSHConnectionObserver {
    void connectionLost() override
    {
        // A promise can be set only once, and a second set_value would throw. Further reports are
        // therefore only counted, and the test can find them in calls.
        if (++calls == 1) first.set_value();
    }
    std::atomic<int> calls{0};
    std::promise<void> first;
};

// Sends `bytes` then EOF on the channel and answers what came back.
Bytes echoThroughCat(const SSHStrand& strand, const ExecChannel& cat, const Bytes& bytes)
{
    // The EOF after the data makes cat exit, which ends the output stream; without it readStream
    // would wait for more.
    testing::onStrand(strand, [&] {
        cat.channel->write(bytes);
        cat.channel->sendEof();
    });
    return testing::readStream(*cat.output);
}

TEST_F(SSHConnectionTest, HandshakeShowsTheHostKeyThatSshKeygenFingerprints)
{
    const auto options = SSHConnectionOptions{"127.0.0.1", sshd().port(), fixtures::defaultLoginUser(), {}, {}};
    auto connection = SSHConnection::create(strand_, testing::connectLoopback(sshd().port()), options);
    // The connection is passed as a parameter and not captured. Parameters live in the coroutine's
    // frame, while captures live in the lambda object, a temporary that would be gone when the
    // coroutine resumes.
    auto [keyType, blob] = testing::runOn(strand_, [](std::shared_ptr<SSHConnection> c) -> asio::awaitable<std::pair<std::string, Bytes>> {
        co_await c->handshake();
        ssh_key key = nullptr;
        // The key has to be freed by the caller, as does the exported text; both are released once
        // their contents have been copied out.
        if (ssh_get_server_publickey(c->session(), &key) != SSH_OK) throw std::runtime_error("no host key");
        char* text = nullptr;
        ssh_pki_export_pubkey_base64(key, &text);
        std::string type = ssh_key_type_to_char(ssh_key_type(key));
        auto decoded = base64Decode(text);
        ssh_string_free_char(text);
        ssh_key_free(key);
        c->close();
        co_return std::pair{type, decoded.value_or(Bytes{})};
    }(connection));

    const auto listing = fixtures::runProcess({"ssh-keygen", "-l", "-E", "sha256", "-f",
                                               sshd().hostKey().publicKey.string()});
    ASSERT_EQ(listing.exitCode, 0) << fixtures::describe(listing);
    std::istringstream fields(listing.out);
    std::string bits, expected;
    // ssh-keygen prints the key size first and the fingerprint second, so the second word is the
    // one to compare.
    fields >> bits >> expected;
    EXPECT_EQ(keyType, "ssh-ed25519");
    EXPECT_EQ(HostKeyFingerprint::sha256(blob), expected);
}

TEST_F(SSHConnectionTest, KeyLoginThenCatEchoesSixteenMiBIntact)
{
    auto connection = login();
    int pumps = 0;
    // pumps is a plain int because the hook is set, and the count read, on the strand.
    testing::onStrand(strand_, [&] { connection->setPumpHook([&pumps] { ++pumps; }); });
    const auto cat = exec(connection, "cat");
    const Bytes sent = testing::patternBytes(0, kSixteenMiB);
    const Bytes received = echoThroughCat(strand_, cat, sent);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    testing::onStrand(strand_, [&] { EXPECT_GT(pumps, 0); });
    testing::onStrand(strand_, [&] { connection->close(); });
}

TEST_F(SSHConnectionTest, StderrOfACommandWithoutPtyNeverReachesTheOutput)
{
    auto connection = login();
    // Without a pty the server sends stderr apart from stdout, so "x" must not show up between the
    // output's bytes.
    const auto shell = exec(connection, "sh -c 'echo x >&2; echo out'");
    const Bytes output = testing::readStream(*shell.output);
    EXPECT_EQ(std::string(output.begin(), output.end()), "out\n");
    testing::onStrand(strand_, [&] { connection->close(); });
}

TEST_F(SSHConnectionTest, TwoChannelsAtOnceBothCarryTheirDataWithoutWaitingForEachOther)
{
    auto connection = login();
    const auto first = exec(connection, "cat");
    const auto second = exec(connection, "cat");
    const Bytes firstBytes = testing::patternBytes(0, 8u << 20);
    // Starts the pattern three bytes further on, so data that ends up on the wrong channel does
    // not match.
    const Bytes secondBytes = testing::patternBytes(3, 8u << 20);

    std::atomic<std::size_t> secondReceived{0};
    std::size_t secondReceivedWhenFirstEnded = 0;
    Bytes firstOut;
    std::thread firstReader([&] {
        firstOut = testing::readStream(*first.output);
        // Taken as soon as the first stream ends. If the second channel had to wait for the first,
        // this would still be 0.
        secondReceivedWhenFirstEnded = secondReceived.load();
    });
    Bytes secondOut;
    std::thread secondReader([&] {
        for (;;) {
            auto block = second.output->next(asio::use_future).get();
            if (!block) break;
            secondOut.insert(secondOut.end(), block->begin(), block->end());
            secondReceived = secondOut.size();
        }
    });
    // Both writes are queued in one turn on the strand, so the first channel cannot finish before
    // the second has its data.
    testing::onStrand(strand_, [&] {
        first.channel->write(firstBytes);
        second.channel->write(secondBytes);
        first.channel->sendEof();
        second.channel->sendEof();
    });
    firstReader.join();
    secondReader.join();

    EXPECT_TRUE(firstOut == firstBytes);
    EXPECT_TRUE(secondOut == secondBytes);
    // Both flowed at once: the second had moved data before the first ended.
    EXPECT_GT(secondReceivedWhenFirstEnded, 0u);
    testing::onStrand(strand_, [&] { connection->close(); });
}

TEST_F(SSHConnectionTest, KillingTheSshdChildOfTheConnectionEndsEveryChannelAndReportsLossOnce)
{
    auto connection = login();
    auto observer = std::make_shared<LossCounter>();
    testing::onStrand(strand_, [&] { connection->setObserver(observer); });
    const auto cat = exec(connection, "cat");

    testing::LoopbackServer echo(testing::echoUntilEof);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fixtures::UniqueFd testEnd(ends[1]);
    auto bridged = adoptStreamSocket(strand_, ends[0]);
    testing::runOn(strand_, bridgeDirectTCPIP(connection, std::move(bridged), "127.0.0.1", echo.port(), nullptr));
    testing::writeAll(testEnd.get(), testing::patternBytes(0, 1000));
    std::size_t echoed = 0;
    std::uint8_t buffer[1000];
    // A stream socket may return the 1000 bytes in pieces. Waiting for all of them proves that the
    // bridge works before the connection is killed; only their number is checked.
    while (echoed < sizeof buffer) {
        const ssize_t got = ::recv(testEnd.get(), buffer, sizeof buffer - echoed, 0);
        ASSERT_GT(got, 0);
        echoed += static_cast<std::size_t>(got);
    }

    const auto forked = sshd().log().waitForLineContaining("Forked child ", 10s);
    ASSERT_TRUE(forked.has_value()) << sshd().logText();
    // "Forked child " is 13 characters long, so the text after it starts with the process id, and
    // stoi stops at the first character that is not a digit.
    const pid_t child = std::stoi(forked->substr(forked->find("Forked child ") + 13));
    fixtures::killProcessTree(child, {}, 10s);

    // Blocks until the loss is reported, so the checks below do not run ahead of it.
    observer->first.get_future().get();
    EXPECT_TRUE(testing::readStream(*cat.output).empty());
    // The bridge closed its end: the test's end reads EOF.
    EXPECT_TRUE(testing::readAll(testEnd.get()).empty());
    testing::onStrand(strand_, [&] {
        EXPECT_TRUE(connection->lost());
        EXPECT_EQ(connection->channelCount(), 0u);
        EXPECT_FALSE(cat.channel->isOpen());
    });
    testing::onStrand(strand_, [&] { connection->close(); });
    // An empty turn on the strand lets work queued there by close() run first, so a second report
    // would be counted below.
    testing::onStrand(strand_, [] {});
    EXPECT_EQ(observer->calls.load(), 1);
}

TEST_F(SSHConnectionTest, ClosingEndsEveryChannelWithoutReportingLoss)
{
    auto connection = login();
    auto observer = std::make_shared<LossCounter>();
    const auto cat = exec(connection, "cat");
    // The observer is set and the connection closed in one turn, so nothing else on the strand can
    // come between them.
    testing::onStrand(strand_, [&] {
        connection->setObserver(observer);
        connection->close();
        EXPECT_FALSE(connection->lost());
        EXPECT_TRUE(connection->ended());
    });
    EXPECT_TRUE(testing::readStream(*cat.output).empty());
    testing::onStrand(strand_, [] {});
    EXPECT_EQ(observer->calls.load(), 0);
    // A closed connection refuses new channels with an error and does not leave the caller
    // waiting.
    EXPECT_THROW(testing::runOn(strand_, testing::openExec(connection, "cat")), SSHTransportError);
}

TEST_F(SSHConnectionTest, DroppingTheLastReferenceEndsEveryChannel)
{
    auto connection = login();
    const auto cat = exec(connection, "cat");
    testing::LoopbackServer echo(testing::echoUntilEof);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fixtures::UniqueFd testEnd(ends[1]);
    testing::runOn(strand_, bridgeDirectTCPIP(connection, adoptStreamSocket(strand_, ends[0]), "127.0.0.1",
                                              echo.port(), nullptr));

    // Neither the open channel nor the bridge may keep the connection alive, or the two reads
    // below would wait for an end that does not come.
    connection.reset();
    EXPECT_TRUE(testing::readStream(*cat.output).empty());
    EXPECT_TRUE(testing::readAll(testEnd.get()).empty());
    // The channel object outlives its connection and must answer null, not a dangling pointer.
    EXPECT_EQ(cat.channel->connection(), nullptr);
}

// Gives the server an Ed25519 and an ECDSA host key, so that the client's list of algorithms
// decides which one is presented. The tests stop after the handshake, so no login key is set up.
class TwoHostKeysTest : public fixtures::SshdTest {
protected:
    fixtures::SshdConfig sshdConfig() const override
    {
        fixtures::SshdConfig config;
        config.hostKeyTypes = {fixtures::KeyType::Ed25519, fixtures::KeyType::Ecdsa};
        return config;
    }

    std::string presentedKeyType(const std::string& hostKeyAlgorithms)
    {
        const SSHConnectionOptions options{"127.0.0.1", sshd().port(), "nobody", hostKeyAlgorithms, {}};
        auto connection = SSHConnection::create(strand_, testing::connectLoopback(sshd().port()), options);
        return testing::runOn(strand_, [](std::shared_ptr<SSHConnection> c) -> asio::awaitable<std::string> {
            co_await c->handshake();
            ssh_key key = nullptr;
            if (ssh_get_server_publickey(c->session(), &key) != SSH_OK) throw std::runtime_error("no host key");
            std::string type = ssh_key_type_to_char(ssh_key_type(key));
            ssh_key_free(key);
            c->close();
            co_return type;
        }(connection));
    }

    EventLoopGroup group_{1};
    SSHStrand strand_ = testing::newStrand(group_);
};

TEST_F(TwoHostKeysTest, TheKeyTypeAlreadyTrustedIsTheOneTheServerPresents)
{
    // An empty list leaves the choice to the defaults. The second call puts ecdsa-sha2-nistp256 in
    // front, and the server follows although it also has the Ed25519 key.
    EXPECT_EQ(presentedKeyType({}), "ssh-ed25519");
    EXPECT_EQ(presentedKeyType(hostKeyAlgorithmPreference({"ecdsa-sha2-nistp256"})), "ecdsa-sha2-nistp256");
}

}  // namespace
}  // namespace orrindel
