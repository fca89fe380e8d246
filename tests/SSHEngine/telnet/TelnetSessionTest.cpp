/*
 * Runs TelnetSession over real loopback connections: against a telnetd with a shell, against
 * scripted LoopbackServer peers, and against ports where connecting fails. The session works on
 * the fixture's event loops while the test thread blocks on futures or on its output. Peers report
 * what they received through promises. Each test that connects closes its session before the peer
 * is destroyed, because a peer may be waiting for the end of the connection.
 */
#include <SSHEngine/telnet/TelnetSession.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <tests/SSHEngine/localshell/StreamText.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/SilentListener.hpp>
#include <tests/fixtures/TelnetdServer.hpp>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace orrindel {
namespace {

using namespace std::chrono_literals;

using fixtures::SilentListener;
using fixtures::TelnetdServer;

// Closes the session when the test body ends, a failed assertion included,
// so that a peer waiting for the end of the connection can finish.
struct CloseAtExit {
    std::shared_ptr<TelnetSession> session;
    ~CloseAtExit() { session->close(); }
};

class TelnetSessionTest : public ::testing::Test {
protected:
    void connect(const std::shared_ptr<TelnetSession>& session)
    {
        // The future blocks the test thread until the connect has ended and rethrows its
        // exception.
        asio::co_spawn(group_.executor(), session->connect(), asio::use_future).get();
    }

    std::error_code connectError(const std::shared_ptr<TelnetSession>& session)
    {
        try {
            connect(session);
        } catch (const std::system_error& error) {
            return error.code();
        }
        // A connect that succeeds gives an empty code, so a case that expects an error fails on
        // it.
        return {};
    }

    EventLoopGroup group_{2};
};

TEST_F(TelnetSessionTest, RefusesTelnetdOptionsAndCarriesTheShellUntilTheServerCloses)
{
    TelnetdServer server;
    auto session = TelnetSession::create("127.0.0.1", server.port(), group_);
    CloseAtExit closer{session};
    testing::StreamText output(session->output());
    connect(session);

    // telnetd starts the shell only once every option it offered is settled.
    ASSERT_TRUE(output.waitFor("# ") || output.waitFor("$ ")) << output.text();
    // The terminal may echo the typed line, but that holds "$((6*7))X"; "42X" appears only once
    // the shell has evaluated it.
    session->send(bytesOf("echo $((6*7))X\r"));
    ASSERT_TRUE(output.waitFor("42X")) << output.text();

    session->send(bytesOf("exit\r"));
    EXPECT_TRUE(output.waitForEnd()) << output.text();
    EXPECT_EQ(output.endCount(), 1);
}

TEST_F(TelnetSessionTest, SendsEscapedDataAfterTheRepliesAndNothingOutsideTheConnection)
{
    // The handler runs on the server's thread, and these promises carry its findings to the test
    // thread.
    std::promise<Bytes> firstBytes;
    std::promise<Bytes> restUntilEof;
    testing::LoopbackServer peer([&](int fd) {
        testing::writeAll(fd, Bytes{255, 253, 24, 'h', 'i'});
        // Three bytes for the refusal 255 252 24 and four for 'a', 255, 255, 'b'.
        Bytes first(7);
        std::size_t got = 0;
        while (got < first.size()) {
            const auto n = ::read(fd, first.data() + got, first.size() - got);
            // An early end gives a shorter result, which then fails the comparison.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        first.resize(got);
        firstBytes.set_value(first);
        // Completes only when the session has closed its side.
        restUntilEof.set_value(testing::readAll(fd));
    });

    auto session = TelnetSession::create("127.0.0.1", peer.port(), group_);
    // Destroyed before `peer`, whose destructor joins the handler, and the handler reads until
    // EOF.
    CloseAtExit closer{session};
    testing::StreamText output(session->output());
    // Must be dropped, not queued: otherwise these bytes would turn up among the first seven.
    session->send(bytesOf("before connect"));
    connect(session);
    // "hi" follows the option command on the wire, so once it shows, the filter has passed that
    // command and the data below comes after it.
    ASSERT_TRUE(output.waitFor("hi")) << output.text();
    session->send(Bytes{'a', 255, 'b'});

    auto received = firstBytes.get_future();
    // A bounded wait lets a missing answer fail the test without hanging it.
    ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(received.get(), (Bytes{255, 252, 24, 'a', 255, 255, 'b'}));

    session->close();
    EXPECT_TRUE(output.waitForEnd());
    // Neither this send nor the second close may have an effect: the peer must see no further
    // byte, and the output must end just once.
    session->send(bytesOf("after close"));
    session->close();
    auto rest = restUntilEof.get_future();
    ASSERT_EQ(rest.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(rest.get(), Bytes{});
    EXPECT_EQ(output.text(), "hi");
    EXPECT_EQ(output.endCount(), 1);
}

TEST_F(TelnetSessionTest, ReadsAFloodingServerOnlyAsFastAsTheReaderTakesAndLosesNothing)
{
    // 8 MiB is many times either flow limit, so the transfer cannot complete without the session
    // pausing.
    constexpr std::size_t kFlood = 8u << 20;
    constexpr FlowLimits kLimits{256u << 10, 64u << 10};
    const Bytes expected = testing::patternBytes(0, kFlood);
    testing::LoopbackServer peer([&](int fd) {
        Bytes wire;
        for (const auto byte : expected) {
            wire.push_back(byte);
            // Telnet sends the data byte 255 twice. The session must undo this, so the test
            // compares its output with the pattern as it was before doubling.
            if (byte == 255) wire.push_back(255);
        }
        try {
            testing::writeAll(fd, wire);
        } catch (const std::system_error&) {
            // The session went away first; the test has failed already.
        }
    });

    auto session = TelnetSession::create("127.0.0.1", peer.port(), group_, {kTelnetConnectLimit, kLimits});
    CloseAtExit closer{session};
    const auto& output = session->output();
    connect(session);

    // Nobody reads yet: the session must stop at the high-water mark although
    // the kernel holds megabytes more for it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls until the mark is reached; the deadline ends the wait if the session stops short of
    // it, and the assertion below then fails.
    while (output->bufferedWeight() < kLimits.highWater && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(output->bufferedWeight(), kLimits.highWater);
    std::this_thread::sleep_for(100ms);  // room for a session that would read on
    // The read that reaches the mark may pass it, but by less than 4096 bytes.
    EXPECT_LT(output->bufferedWeight(), kLimits.highWater + 4096);

    // Draining lets the session read on. The stream ends when the peer has sent everything and its
    // server closes the descriptor.
    const Bytes received = testing::readStream(*output);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    // The peak covers the whole transfer, so it also shows a session that overshoots after it has
    // resumed.
    EXPECT_LT(output->peakBufferedWeight(), kLimits.highWater + 4096);
}

TEST_F(TelnetSessionTest, ConnectFailuresThrowAndLeaveTheSessionUnconnected)
{
    const std::uint16_t closedPort = fixtures::findFreeLoopbackPort();
    SilentListener silent;
    // Keeps the timeout case short; the other cases fail for their own reasons.
    constexpr auto kShortLimit = 300ms;

    struct Case {
        std::string name;
        std::string host;
        // An int, because 65536 in a 16-bit port would wrap to 0 and repeat the case before it.
        int port;
        std::error_code expected;
    };
    const std::vector<Case> cases = {
        {"refused", "127.0.0.1", closedPort, asio::error::connection_refused},
        {"timed out", "127.0.0.1", silent.port(), asio::error::timed_out},
        {"port 0", "127.0.0.1", 0, asio::error::invalid_argument},
        {"port 65536", "127.0.0.1", 65536, asio::error::invalid_argument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = TelnetSession::create(c.host, c.port, group_, {kShortLimit, kShellOutputLimits});
        EXPECT_EQ(connectError(session), c.expected);
        // Sending on a session that failed to connect must do nothing. The failure is told by the
        // exception alone: the stream stays empty and is not ended.
        session->send(bytesOf("x"));
        EXPECT_FALSE(session->output()->finished());
        EXPECT_EQ(session->output()->bufferedWeight(), 0u);
    }
}

}  // namespace
}  // namespace orrindel
