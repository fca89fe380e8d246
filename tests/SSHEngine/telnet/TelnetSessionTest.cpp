#include <SSHEngine/telnet/TelnetSession.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <tests/SSHEngine/localshell/StreamText.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/ChildProcess.hpp>
#include <tests/fixtures/FindProgram.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/ProcessTree.hpp>
#include <tests/fixtures/StreamWatcher.hpp>
#include <tests/fixtures/UniqueFd.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace orrindel {
namespace {

using namespace std::chrono_literals;

// inetutils telnetd has no port option of its own: socat listens and hands it
// each connection, and telnetd runs /bin/sh instead of a login.
class TelnetdServer {
public:
    TelnetdServer()
    {
        const auto telnetd = fixtures::requireProgram("telnetd");
        std::string failures;
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = fixtures::findFreeLoopbackPort();
            fixtures::SpawnOptions options;
            options.captureStderr = true;
            options.terminateWithParent = true;
            socat_.emplace(std::vector<std::string>{"socat", "-d", "-d",
                                                    "TCP-LISTEN:" + std::to_string(port_) +
                                                        ",bind=127.0.0.1,reuseaddr,fork",
                                                    "EXEC:" + telnetd.string() + " -h -E /bin/sh,nofork"},
                           options);
            log_.emplace(std::move(socat_->stderrPipe()));
            if (log_->waitForLineContaining("listening on", 10s)) return;
            failures += log_->text();
            log_.reset();
            socat_.reset();
        }
        throw std::runtime_error("socat did not start listening: " + failures);
    }

    // telnetd and its shell run below socat; none may outlive the test.
    ~TelnetdServer()
    {
        if (socat_) fixtures::killProcessTree(socat_->pid(), {}, 10s);
    }

    std::uint16_t port() const noexcept { return port_; }

private:
    std::uint16_t port_ = 0;
    std::optional<fixtures::ChildProcess> socat_;
    std::optional<fixtures::StreamWatcher> log_;
};

// A listener that never accepts, its queue filled by a connection of its
// own: the kernel drops every further SYN, so a connect can only time out.
class SilentListener {
public:
    SilentListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        socklen_t length = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_.get(), 0) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::system_error(errno, std::generic_category(), "silent listener");
        }
        port_ = ntohs(address.sin_port);
        filler_.reset(testing::connectLoopback(port_));
    }

    std::uint16_t port() const noexcept { return port_; }

private:
    fixtures::UniqueFd listener_;
    fixtures::UniqueFd filler_;
    std::uint16_t port_ = 0;
};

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
        asio::co_spawn(group_.executor(), session->connect(), asio::use_future).get();
    }

    std::error_code connectError(const std::shared_ptr<TelnetSession>& session)
    {
        try {
            connect(session);
        } catch (const std::system_error& error) {
            return error.code();
        }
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
    session->send(bytesOf("echo $((6*7))X\r"));
    ASSERT_TRUE(output.waitFor("42X")) << output.text();

    session->send(bytesOf("exit\r"));
    EXPECT_TRUE(output.waitForEnd()) << output.text();
    EXPECT_EQ(output.endCount(), 1);
}

TEST_F(TelnetSessionTest, SendsEscapedDataAfterTheRepliesAndNothingOutsideTheConnection)
{
    std::promise<Bytes> firstBytes;
    std::promise<Bytes> restUntilEof;
    testing::LoopbackServer peer([&](int fd) {
        testing::writeAll(fd, Bytes{255, 253, 24, 'h', 'i'});
        Bytes first(7);
        std::size_t got = 0;
        while (got < first.size()) {
            const auto n = ::read(fd, first.data() + got, first.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        first.resize(got);
        firstBytes.set_value(first);
        restUntilEof.set_value(testing::readAll(fd));
    });

    auto session = TelnetSession::create("127.0.0.1", peer.port(), group_);
    CloseAtExit closer{session};
    testing::StreamText output(session->output());
    session->send(bytesOf("before connect"));
    connect(session);
    ASSERT_TRUE(output.waitFor("hi")) << output.text();
    session->send(Bytes{'a', 255, 'b'});

    auto received = firstBytes.get_future();
    ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(received.get(), (Bytes{255, 252, 24, 'a', 255, 255, 'b'}));

    session->close();
    EXPECT_TRUE(output.waitForEnd());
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
    constexpr std::size_t kFlood = 8u << 20;
    constexpr FlowLimits kLimits{256u << 10, 64u << 10};
    const Bytes expected = testing::patternBytes(0, kFlood);
    testing::LoopbackServer peer([&](int fd) {
        Bytes wire;
        for (const auto byte : expected) {
            wire.push_back(byte);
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
    while (output->bufferedWeight() < kLimits.highWater && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(output->bufferedWeight(), kLimits.highWater);
    std::this_thread::sleep_for(100ms);  // room for a session that would read on
    EXPECT_LT(output->bufferedWeight(), kLimits.highWater + 4096);

    const Bytes received = testing::readStream(*output);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_LT(output->peakBufferedWeight(), kLimits.highWater + 4096);
}

TEST_F(TelnetSessionTest, ConnectFailuresThrowAndLeaveTheSessionUnconnected)
{
    const std::uint16_t closedPort = fixtures::findFreeLoopbackPort();
    SilentListener silent;
    constexpr auto kShortLimit = 300ms;

    struct Case {
        std::string name;
        std::string host;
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
        session->send(bytesOf("x"));
        EXPECT_FALSE(session->output()->finished());
        EXPECT_EQ(session->output()->bufferedWeight(), 0u);
    }
}

}  // namespace
}  // namespace orrindel
