// Remote forwards of a session against sshd: the port the server chose,
// the acceptor of the channels it opens, the counters, cancel and the end
// of the session. The targets are small TCP servers of the test; the
// clients are plain sockets connecting to the port sshd listens on.
#include <SSHEngine/ChannelSink.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/SSHTransportError.hpp>
#include <tests/SSHEngine/session/KeyLoginSessionTest.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace orrindel {
namespace {

using namespace std::chrono_literals;

// Bounds the polling, the client sockets' timeouts and the wait for a disconnect. It is an upper
// limit for something stuck, so a passing test does not spend it.
constexpr auto kPatience = 15s;

// Polls `done` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience)
{
    // The steady clock keeps the limit right even if the system time is changed while waiting.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The deadline is looked at only after `done` said no, so the condition is tried at least
        // once even with a limit of zero, and a condition that holds on the last try still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A forward's destination: greets every connection with its own text, then
// counts what it receives until EOF and closes.
class Target {
public:
    // Port 0 lets the kernel pick a free port, which port_ then reads back from the bound
    // acceptor. This relies on the declaration order of the members: the acceptor needs context_,
    // and port_ needs the acceptor.
    explicit Target(std::string greeting)
        : greeting_(std::move(greeting)),
          acceptor_(context_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
          port_(acceptor_.local_endpoint().port())
    {
        // The first accept has to be pending before the thread starts, because run() returns as
        // soon as the context has no work left.
        accept();
        thread_ = std::thread([this] { context_.run(); });
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target()
    {
        // Stopping makes run() return although an accept is still pending. The join must follow
        // before the members go, since the handlers use them through `this`.
        context_.stop();
        thread_.join();
    }

    std::uint16_t port() const noexcept { return port_; }
    // Read by the test's thread while the context's thread still counts, hence the atomic behind
    // it.
    std::int64_t received() const { return received_; }
    std::int64_t connections() const { return connections_; }

private:
    using Socket = std::shared_ptr<asio::ip::tcp::socket>;

    void accept()
    {
        acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
            // An error ends the chain of accepts: no further connection is taken after it.
            if (error) return;
            serve(std::make_shared<asio::ip::tcp::socket>(std::move(socket)));
            // Re-arming right after serve() has started its write lets several connections run
            // side by side, and it keeps run() supplied with work.
            accept();
        });
    }

    void serve(const Socket& socket)
    {
        ++connections_;
        // The buffer only points at greeting_, which therefore has to outlive the write. The
        // captured shared pointer keeps the socket alive between the steps. An empty greeting
        // completes without an error, so reading starts at once.
        asio::async_write(*socket, asio::buffer(greeting_), [this, socket](std::error_code error, std::size_t) {
            if (!error) read(socket, std::make_shared<std::array<char, 16384>>());
        });
    }

    void read(const Socket& socket, const std::shared_ptr<std::array<char, 16384>>& buffer)
    {
        socket->async_read_some(asio::buffer(*buffer), [this, socket, buffer](std::error_code error, std::size_t n) {
            // Counted before the error is looked at, so bytes that came with the last completion
            // are not lost; at EOF n is 0 and adds nothing.
            received_ += static_cast<std::int64_t>(n);
            // EOF lands here too. Closing our side is what lets the client at the other end of the
            // forward see its stream end.
            if (error) return socket->close();
            read(socket, buffer);
        });
    }

    // The order of the members matters: the constructor's initialisers build each one from those
    // above it, and the acceptor is destroyed before its context.
    const std::string greeting_;
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    const std::uint16_t port_;
    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> connections_{0};
    std::thread thread_;
};

// A blocking client socket to 127.0.0.1:port, never waiting longer than
// kPatience for one read or write.
class Client {
public:
    // Takes the 64-bit port the session reports. A failed connect does not throw; it leaves fd_ at
    // -1 and the reason in error_, so a test can poll until a port refuses.
    explicit Client(std::int64_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // kPatience is in whole seconds, so its count fits tv_sec directly: 15 s and 0 µs.
        const timeval limit{static_cast<time_t>(kPatience.count()), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // Saved before close(), which may overwrite errno.
            error_ = errno;
            ::close(std::exchange(fd_, -1));
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client()
    {
        if (fd_ >= 0) ::close(fd_);
    }

    bool connected() const noexcept { return fd_ >= 0; }
    int error() const noexcept { return error_; }

    // Up to `count` bytes, fewer when the stream ends first.
    std::string read(std::size_t count)
    {
        std::string text;
        while (text.size() < count) {
            std::array<char, 4096> buffer{};
            // Asks for no more than is still missing, so bytes beyond `count` stay in the socket
            // for the next read or for seesEnd().
            const ssize_t n = ::recv(fd_, buffer.data(), std::min(buffer.size(), count - text.size()), 0);
            // EOF, a reset and a timeout all end the loop alike; the caller recognises them by the
            // short text.
            if (n <= 0) break;
            text.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return text;
    }

    bool write(const std::string& data)
    {
        std::size_t done = 0;
        while (done < data.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
            // would end the whole test process. A send may take only part of the data, so the loop
            // continues from `done`.
            const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Closes the sending direction only: the target sees EOF, while this side can still read until
    // the end comes back.
    void endWriting() { ::shutdown(fd_, SHUT_WR); }

    // True when the peer ended the stream (EOF or reset) with no further
    // byte, false on data or when the read timed out.
    bool seesEnd()
    {
        char byte = 0;
        const ssize_t n = ::recv(fd_, &byte, 1, 0);
        // A reset counts as an end because a peer that closes with unread data resets the
        // connection. A timeout gives EAGAIN and thus false.
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

// Pushes data through a forward until stopped: a steady stream of channel
// packets towards the session.
class Pusher {
public:
    // client_ connects before the thread exists. If that failed, the first write fails as well and
    // the thread ends with nothing pushed.
    explicit Pusher(std::int64_t port) : client_(port)
    {
        thread_ = std::thread([this] {
            // stop_ is looked at between chunks, so stop() may have to wait for a write that is
            // blocked on a full socket buffer; the send timeout limits how long one send can
            // block.
            const std::string chunk(8192, 'p');
            while (!stop_ && client_.write(chunk)) pushed_ += static_cast<std::int64_t>(chunk.size());
        });
    }
    Pusher(const Pusher&) = delete;
    Pusher& operator=(const Pusher&) = delete;
    ~Pusher() { stop(); }

    void stop()
    {
        stop_ = true;
        // May be called twice, as a test stops the pusher and the destructor does so again: after
        // the first join the thread is no longer joinable.
        if (thread_.joinable()) thread_.join();
    }
    std::int64_t pushed() const { return pushed_; }

private:
    Client client_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> pushed_{0};
    std::thread thread_;
};

// Collects what a channel of the test's own prints.
class CollectingSink final : public ChannelSink {
public:
    // Called from the session's side while the test waits in another thread, so the text is
    // guarded by mutex_. Returns the full size, as everything was taken.
    std::size_t channelData(ByteView data, bool) override
    {
        const std::lock_guard lock(mutex_);
        text_.append(data.begin(), data.end());
        return data.size();
    }
    void channelClosed() override
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // Everything, once the channel closed within `limit`.
    std::optional<std::string> textAtClose(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        // The predicate covers a channel that closed before the wait began, whose notification
        // nobody heard, as well as spurious wake-ups.
        if (!changed_.wait_for(lock, limit, [this] { return closed_; })) return std::nullopt;
        return text_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool closed_ = false;
};

class RemoteForwardTest : public testing::KeyLoginSessionTest {
protected:
    // Returns the port the request answered. With bindPort 0 that is the server's choice, and it
    // is the key for the counters and for cancelling.
    std::int64_t forward(std::int64_t bindPort, const Target& target)
    {
        return run(session_->requestRemoteForward("127.0.0.1", bindPort, "127.0.0.1", target.port()));
    }

    bool countersReach(std::int64_t port, TunnelCounters expected)
    {
        // Polled, because the session counts on its own threads and may still be behind what the
        // client has already seen. All three numbers must match in the same snapshot.
        return eventually([&] { return session_->remoteForwardCounters(port) == expected; });
    }

    // The greeting a new connection to the server's `port` receives.
    static std::string greetingAt(std::int64_t port, std::size_t length)
    {
        Client client(port);
        // A failed connect becomes part of the returned text, for example "connect failed: 111",
        // so the caller's comparison fails and prints the reason.
        return client.connected() ? client.read(length) : "connect failed: " + std::to_string(client.error());
    }

};

// Requests ports while channel data pours in, so the server's replies arrive in between packets of
// another forward. Each target has its own greeting: a port mixed up between two requests shows as
// the wrong text.
TEST_F(RemoteForwardTest, PortZeroUnderTrafficAnswersThePortTheServerListensOn)
{
    run(session_->connect());
    Target sink("");
    const auto busy = forward(0, sink);
    Pusher pusher(busy);
    ASSERT_TRUE(eventually([&] { return sink.received() > 0; }));

    std::vector<std::unique_ptr<Target>> targets;
    std::vector<std::int64_t> ports;
    // Counting from 100 gives "target-100" to "target-119", all 10 characters long, which is the
    // length read back below.
    for (int i = 0; i < 20; ++i) {
        targets.push_back(std::make_unique<Target>("target-" + std::to_string(100 + i)));
        ports.push_back(forward(0, *targets.back()));
    }
    const auto stillPushing = sink.received();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(greetingAt(ports[static_cast<std::size_t>(i)], 10), "target-" + std::to_string(100 + i))
            << "forward " << i << " reported port " << ports[static_cast<std::size_t>(i)];
    }
    // The traffic kept flowing through all of it.
    EXPECT_TRUE(eventually([&] { return sink.received() > stillPushing; }));
    pusher.stop();
}

TEST_F(RemoteForwardTest, CountersFollowEachDirectionAndEveryConnection)
{
    run(session_->connect());
    const std::string greeting = "hello from the target\n";
    Target target(greeting);
    const auto port = forward(0, target);
    EXPECT_EQ(session_->remoteForwardCounters(port), TunnelCounters{});

    // 70000 bytes do not fit one 16384-byte read of the target, so the counter has to add up
    // several pieces; a single byte covers the other extreme.
    const std::vector<std::size_t> sent{1, 70000};
    for (const auto count : sent) {
        Client client(port);
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.read(greeting.size()), greeting);
        ASSERT_TRUE(client.write(std::string(count, 'd')));
        client.endWriting();
        // The target closes after our EOF; its close comes back as ours.
        EXPECT_TRUE(client.seesEnd());
    }
    // Up runs target → server, down server → target.
    EXPECT_TRUE(countersReach(port, {2, 2 * static_cast<std::int64_t>(greeting.size()), 70001}))
        << session_->remoteForwardCounters(port).connections << " "
        << session_->remoteForwardCounters(port).bytesUp << " " << session_->remoteForwardCounters(port).bytesDown;
    // 1 + 70000. The greeting has 22 bytes, so the other direction counted 2 × 22 = 44.
    EXPECT_EQ(target.received(), 70001);
}

TEST_F(RemoteForwardTest, ATargetThatRefusesClosesTheChannelAndStillCounts)
{
    run(session_->connect());
    // A port that was just found free has no listener, so connecting to it is refused.
    const auto closedPort = fixtures::findFreeLoopbackPort();
    const auto port = run(session_->requestRemoteForward("127.0.0.1", 0, "127.0.0.1", closedPort));

    Client client(port);
    // The connect succeeds regardless of the target: sshd accepts the client first and opens the
    // channel afterwards. The refusal can therefore show only as the end of the stream.
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.seesEnd());
    EXPECT_TRUE(countersReach(port, {1, 0, 0}));
}

TEST_F(RemoteForwardTest, ChannelsWithoutAForwardAreRefusedAndNothingPilesUp)
{
    run(session_->connect());
    const std::string greeting = "registered\n";
    Target target(greeting);
    const auto port = forward(0, target);
    const auto connection = run(session_->rootChannel());

    // The server listens for us on a port the session never registered.
    const auto unregistered = fixtures::findFreeLoopbackPort();
    // Calls libssh directly, past requestRemoteForward(), so that sshd listens while the session
    // has no entry for the port.
    auto listenBehindTheSession = [connection, unregistered]() -> asio::awaitable<int> {
        const auto listen = [connection, unregistered] {
            return ssh_channel_listen_forward(connection->session(), "127.0.0.1", unregistered, nullptr);
        };
        co_return co_await connection->retry(listen);
    };
    // Runs on the connection's strand, because a libssh session must not be used from two threads
    // at once and the session's own work goes on meanwhile.
    ASSERT_EQ(asio::co_spawn(connection->strand(), listenBehindTheSession, asio::use_future).get(), SSH_OK);
    for (int i = 0; i < 3; ++i) {
        Client client(unregistered);
        ASSERT_TRUE(client.connected());
        EXPECT_TRUE(client.seesEnd());
    }

    // An agent channel the server opens when a program on it asks for the
    // forwarded agent: refused, so the program sees its socket end at once.
    const auto sink = std::make_shared<CollectingSink>();
    auto runAgentClient = [connection, sink]() -> asio::awaitable<int> {
        std::function<int(ssh_channel)> open = [](ssh_channel channel) { return ssh_channel_open_session(channel); };
        const auto channel = co_await connection->openChannel(sink, std::move(open));
        const auto askForAgent = [channel] { return ssh_channel_request_auth_agent(channel->handle()); };
        // The agent request has to precede the exec: sshd puts SSH_AUTH_SOCK into the program's
        // environment when it starts it.
        if (co_await connection->retry(askForAgent) != SSH_OK) co_return SSH_ERROR;
        const auto exec = [channel] {
            // The 10 s timeout is shorter than kPatience, so a program left hanging still ends in
            // time and prints "exit 124" instead of leaving the test without text. Standard error
            // is merged in, so a Python traceback would show up in the comparison.
            return ssh_channel_request_exec(channel->handle(), R"(timeout 10 python3 -c '
import os, socket
s = socket.socket(socket.AF_UNIX)
s.connect(os.environ["SSH_AUTH_SOCK"])
try:
    s.sendall(bytes([0, 0, 0, 1, 11]))
    answer = s.recv(64)
except (BrokenPipeError, ConnectionResetError):
    answer = b""
print("agent answered", len(answer), "bytes")' 2>&1; echo "exit $?")");
        };
        co_return co_await connection->retry(exec);
    };
    ASSERT_EQ(asio::co_spawn(connection->strand(), runAgentClient, asio::use_future).get(), SSH_OK);
    const auto printed = sink->textAtClose(kPatience);
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(*printed, "agent answered 0 bytes\nexit 0\n");

    // None of it counted, and the registered forward still works.
    EXPECT_EQ(session_->remoteForwardCounters(unregistered), TunnelCounters{});
    EXPECT_EQ(session_->remoteForwardCounters(port), TunnelCounters{});
    EXPECT_EQ(greetingAt(port, greeting.size()), greeting);
    EXPECT_TRUE(countersReach(port, {1, static_cast<std::int64_t>(greeting.size()), 0}));
}

TEST_F(RemoteForwardTest, CancelForgetsTheForwardAtOnceAndTheServerStopsListening)
{
    // Without a connection it only forgets.
    run(session_->cancelRemoteForward("127.0.0.1", 4000));
    run(session_->connect());
    const std::string greeting = "cancel me\n";
    Target target(greeting);
    const auto port = forward(0, target);
    // Two forwards lead to the same target, so the check after the cancel can tell whether the
    // neighbour was left alone.
    const auto other = forward(0, target);
    EXPECT_EQ(greetingAt(port, greeting.size()), greeting);
    ASSERT_TRUE(countersReach(port, {1, static_cast<std::int64_t>(greeting.size()), 0}));

    run(session_->cancelRemoteForward("127.0.0.1", port));
    // Checked once, without polling: by the time the cancel returns, the session has forgotten the
    // port. The server closes its listener at its own pace, so the next check polls.
    EXPECT_EQ(session_->remoteForwardCounters(port), TunnelCounters{});
    EXPECT_TRUE(eventually([&] { return !Client(port).connected(); }));
    EXPECT_EQ(greetingAt(other, greeting.size()), greeting);

    // A request right behind a cancel: the reply to the cancel, which nobody
    // awaits, must not be taken for the request's answer.
    auto previous = other;
    for (int round = 0; round < 10; ++round) {
        // The lambda is kept in a variable because its captures live in the closure, not in the
        // coroutine; it has to exist until run() has waited for the end. Both steps sit in one
        // coroutine so the request follows the cancel without a detour through the test's thread.
        auto cancelThenForward = [this, previous, &target]() -> asio::awaitable<std::int64_t> {
            co_await session_->cancelRemoteForward("127.0.0.1", previous);
            const auto bound = co_await session_->requestRemoteForward("127.0.0.1", 0, "127.0.0.1", target.port());
            co_return bound;
        };
        const auto next = run(cancelThenForward());
        EXPECT_EQ(greetingAt(next, greeting.size()), greeting) << "round " << round;
        // Each round cancels the forward that the round before it opened.
        previous = next;
    }
}

TEST_F(RemoteForwardTest, DisconnectWhileForwardsCarryTrafficReturns)
{
    run(session_->connect());
    Target sink("");
    Target other("");
    // Declared after the targets, so the pushers are destroyed first and still have a destination
    // until they stop.
    Pusher first(forward(0, sink));
    Pusher second(forward(0, other));
    ASSERT_TRUE(eventually([&] { return sink.received() > 0 && other.received() > 0; }));

    // Spawned by hand instead of through run(), so that a disconnect that hangs becomes a failed
    // expectation after kPatience rather than a test that blocks forever.
    auto closing = asio::co_spawn(group_.executor(), session_->disconnect(), asio::use_future);
    EXPECT_EQ(closing.wait_for(kPatience), std::future_status::ready);
    first.stop();
    second.stop();
    // Dropped while both targets still run.
    session_.reset();
}

TEST_F(RemoteForwardTest, WithoutATransportTheRequestFailsWithNotConnected)
{
    try {
        // The future inside run() rethrows what the coroutine threw, so the exception can be
        // caught here in the test's thread.
        run(session_->requestRemoteForward("127.0.0.1", 0, "127.0.0.1", 80));
        FAIL() << "the request did not fail";
    } catch (const SSHEngineError& error) {
        EXPECT_EQ(error.kind(), SSHEngineError::Kind::protocolError);
        EXPECT_EQ(error.text(), "not connected");
    }
    EXPECT_EQ(session_->remoteForwardCounters(0), TunnelCounters{});
}

class RemoteForwardRefusedTest : public RemoteForwardTest {
protected:
    // With this option sshd refuses every remote listen request, while the login itself works as
    // usual.
    fixtures::SshdConfig sshdConfig() const override { return {.options = {"PermitListen none"}}; }
};

TEST_F(RemoteForwardRefusedTest, ARefusedRequestThrowsAndRegistersNothing)
{
    run(session_->connect());
    Target target("never\n");
    // Covers both kinds of request: one where the server chooses the port, and one for a fixed
    // port that is free, so that a port in use cannot be the reason for the refusal.
    for (const std::int64_t bindPort : {std::int64_t{0}, std::int64_t{fixtures::findFreeLoopbackPort()}}) {
        EXPECT_THROW(forward(bindPort, target), SSHTransportError) << "bind port " << bindPort;
        EXPECT_EQ(session_->remoteForwardCounters(bindPort), TunnelCounters{});
    }
    // The session itself is unharmed.
    EXPECT_NO_THROW(run(session_->resize(100, 30)));
}

}  // namespace
}  // namespace orrindel
