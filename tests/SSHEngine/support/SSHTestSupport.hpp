#pragma once

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHStrand.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orrindel::testing {

// Runs `work` on `strand` and blocks the calling (test) thread until it ends;
// rethrows its exception.
template <class T>
T runOn(const SSHStrand& strand, asio::awaitable<T> work)
{
    return asio::co_spawn(strand, std::move(work), asio::use_future).get();
}

inline SSHStrand newStrand(EventLoopGroup& group)
{
    return asio::make_strand(group.executor());
}

// A blocking TCP connection to 127.0.0.1:port; throws std::system_error.
int connectLoopback(std::uint16_t port);

// The handshake, a "none" request, then a login with a key file that libssh
// loads itself (the importer's handoff is tested elsewhere). Throws when the
// login does not succeed.
asio::awaitable<void> loginWithKeyFile(std::shared_ptr<SSHConnection> connection, std::filesystem::path keyFile);

// A new connection to sshd on 127.0.0.1:port, logged in as `user`.
std::shared_ptr<SSHConnection> openLoggedIn(const SSHStrand& strand, std::uint16_t port, const std::string& user,
                                            const std::filesystem::path& keyFile, SSHConnectionOptions options = {});

// Deterministic bytes: the byte at stream offset i is a function of i alone.
Bytes patternBytes(std::size_t offset, std::size_t count);
bool matchesPattern(ByteView bytes, std::size_t offset);

// A TCP server on a free 127.0.0.1 port: one thread per accepted
// connection runs `handler` with the connection's descriptor, which is
// closed afterwards.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;
    explicit LoopbackServer(Handler handler);
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer();

    std::uint16_t port() const noexcept { return port_; }

private:
    void acceptLoop();

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// Echoes until EOF, then ends its sending side.
void echoUntilEof(int fd);
// Reads until EOF, then answers "received N" (N the byte count).
void replyCountAfterEof(int fd);
// Reads and drops until EOF; adds the byte count to `total`.
void drainUntilEof(int fd, std::atomic<std::uint64_t>& total);

// Peers that are no SSH server, for clients that expect one: the first ends
// its sending side at once (the client reads EOF), the second resets the
// connection once the client has sent something (an SSH client's banner),
// the third answers with an HTTP error; the first and third then wait until
// the client leaves.
void closeAtOnce(int fd);
void resetOnFirstBytes(int fd);
void answerAsHttp(int fd);

// Blocking helpers for the test's own socket ends.
void writeAll(int fd, ByteView bytes);
// Reads until EOF.
Bytes readAll(int fd);

}  // namespace orrindel::testing

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/FlowLimits.hpp>
#include <SSHEngine/SSHChannel.hpp>

#include <asio/post.hpp>

#include <future>

namespace orrindel::testing {

// Runs `body` on `strand` and waits for it.
template <class Body>
void onStrand(const SSHStrand& strand, Body body)
{
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(strand, [&] {
        try {
            body();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

// A session channel running `command`, its output in `output`.
struct ExecChannel {
    std::shared_ptr<SSHChannel> channel;
    std::shared_ptr<AsyncStream<Bytes>> output;
};

asio::awaitable<ExecChannel> openExec(std::shared_ptr<SSHConnection> connection, std::string command,
                                      FlowLimits limits = kShellOutputLimits);

// Everything the stream yields until it ends, read from the calling thread.
Bytes readStream(AsyncStream<Bytes>& stream);

}  // namespace orrindel::testing
