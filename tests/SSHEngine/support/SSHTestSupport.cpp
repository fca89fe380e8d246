/*
 * Blocking socket helpers, a small loopback TCP server and the coroutines that bring the SSH
 * engine to a usable state for a test. openLoggedIn connects a socket, hands it to an
 * SSHConnection and runs loginWithKeyFile on the strand; openExec starts a command on such a
 * connection, and readStream collects its output. LoopbackServer runs one handler thread per
 * accepted connection. The functions that take just a descriptor can serve as its handlers and
 * leave the descriptor open, because the server closes it after they return.
 */
#include <tests/SSHEngine/support/SSHTestSupport.hpp>

#include <SSHEngine/SSHTransportError.hpp>

#include <libssh/libssh.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orrindel::testing {
namespace {

[[noreturn]] void throwErrno(const char* what)
{
    // errno is read here, so no call that may change it can stand between the failed call and this
    // one.
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

int connectLoopback(std::uint16_t port)
{
    // SOCK_CLOEXEC keeps the descriptor out of programs that the test process starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwErrno("socket");
    const auto address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may overwrite errno, so the reason for the failed connect is kept first.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "connect");
    }
    // Without Nagle's algorithm, small packets leave at once instead of waiting for earlier ones
    // to be acknowledged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

asio::awaitable<void> loginWithKeyFile(std::shared_ptr<SSHConnection> connection, std::filesystem::path keyFile)
{
    co_await connection->handshake();
    // A raw pointer: the connection parameter, held by value in the coroutine frame, keeps its
    // owner alive across each suspension.
    ssh_session session = connection->session();
    const auto askNone = [session] { return ssh_userauth_none(session, nullptr); };
    const int none = co_await connection->retry(askNone);
    // A server that accepts "none" ends the login here, and the key file is not read at all.
    if (none == SSH_AUTH_SUCCESS) co_return;
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(keyFile.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
        throw std::runtime_error("libssh could not read " + keyFile.string());
    }
    const auto offerKey = [session, key] { return ssh_userauth_publickey(session, nullptr, key); };
    const int answer = co_await connection->retry(offerKey);
    // offerKey holds just the pointer, so the key may be freed only after retry has finished with
    // it.
    ssh_key_free(key);
    if (answer != SSH_AUTH_SUCCESS) {
        throw SSHTransportError("key login failed (" + std::to_string(answer) + "): " + ssh_get_error(session));
    }
}

std::shared_ptr<SSHConnection> openLoggedIn(const SSHStrand& strand, std::uint16_t port, const std::string& user,
                                            const std::filesystem::path& keyFile, SSHConnectionOptions options)
{
    // Host, port and user replace whatever the caller put in the options; the other fields stay as
    // given.
    options.host = "127.0.0.1";
    options.port = port;
    options.username = user;
    auto connection = SSHConnection::create(strand, connectLoopback(port), options);
    // This blocks until the login has ended, so a call from the strand itself would wait for ever.
    runOn(strand, loginWithKeyFile(connection, keyFile));
    return connection;
}

Bytes patternBytes(std::size_t offset, std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + i;
        // The product alone repeats every 256 bytes. The shifted terms change the sequence every
        // 2048 bytes and every 8 MiB, so that lost or swapped blocks can be noticed: byte 0 is 0,
        // but byte 2048 is 0 ^ 1 ^ 0 = 1.
        bytes[i] = static_cast<std::uint8_t>((at * 131) ^ (at >> 11) ^ (at >> 23));
    }
    return bytes;
}

bool matchesPattern(ByteView bytes, std::size_t offset)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t at = offset + i;
        // The formula must stay the same as in patternBytes. An empty view matches at any offset.
        if (bytes[i] != static_cast<std::uint8_t>((at * 131) ^ (at >> 11) ^ (at >> 23))) return false;
    }
    return true;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throwErrno("socket");
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets the kernel choose a free port; getsockname below reads the choice back for
    // port().
    auto address = loopback(0);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) throwErrno("bind");
    // Listening starts before the constructor returns, so a client can connect at once and wait in
    // the backlog until it is accepted.
    if (::listen(listener_, 16) != 0) throwErrno("listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since acceptLoop uses the listener and the other members from its first
    // moment.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // Set before the shutdown wakes accept4, so that the loop takes the failure for the end and
    // returns.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor has ended, no thread is added to connections_ any more. The joins below
    // wait for running handlers, so a client whose handler reads until EOF must have closed its
    // end by then.
    acceptor_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (auto& thread : connections_) thread.join();
}

void LoopbackServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            // These two concern a single call or a single connection, so accepting goes on; other
            // errors end the loop.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            handler_(fd);
            ::close(fd);
        });
    }
}

void writeAll(int fd, ByteView bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, where SIGPIPE
        // would end the test process. A short send moves `done` on, and the loop sends the rest.
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            throwErrno("send");
        }
        done += static_cast<std::size_t>(sent);
    }
}

Bytes readAll(int fd)
{
    Bytes all;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        // An error such as a reset counts as the end too: the caller gets the bytes read so far
        // and cannot tell the two apart.
        if (got <= 0) return all;
        all.insert(all.end(), buffer, buffer + got);
    }
}

void closeAtOnce(int fd)
{
    ::shutdown(fd, SHUT_WR);
    // Reading on consumes what the client still sends. Closing with unread data could send a
    // reset, and the client would not see a plain EOF.
    readAll(fd);
}

void resetOnFirstBytes(int fd)
{
    std::uint8_t first[256];
    // Only an interrupted call is repeated; data, EOF or another error leads on to the reset,
    // which happens when the server thread closes the descriptor.
    while (::recv(fd, first, sizeof first, 0) < 0 && errno == EINTR) {
    }
    // Closed with a zero linger time, the socket sends RST instead of FIN.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

void answerAsHttp(int fd)
{
    const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    writeAll(fd, ByteView(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
    ::shutdown(fd, SHUT_WR);
    readAll(fd);
}

void echoUntilEof(int fd)
{
    std::uint8_t buffer[262144];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // A client that left early makes the send fail. An exception that left the handler's
        // thread would end the process through std::terminate.
        try {
            writeAll(fd, ByteView(buffer, static_cast<std::size_t>(got)));
        } catch (const std::system_error&) {
            return;
        }
    }
    ::shutdown(fd, SHUT_WR);
}

void replyCountAfterEof(int fd)
{
    // Counted, not kept: a gigabyte pushed through must not end up in memory.
    std::atomic<std::uint64_t> received{0};
    drainUntilEof(fd, received);
    // Five bytes before EOF give "received 5".
    const std::string reply = "received " + std::to_string(received.load());
    try {
        writeAll(fd, ByteView(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    } catch (const std::system_error&) {
    }
}

void drainUntilEof(int fd, std::atomic<std::uint64_t>& total)
{
    std::uint8_t buffer[262144];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        // Added after each read, so another thread can follow the progress while the drain is
        // still running.
        total += static_cast<std::uint64_t>(got);
    }
}

}  // namespace orrindel::testing

#include <SSHEngine/ShellIOHandler.hpp>

#include <asio/use_future.hpp>

namespace orrindel::testing {

asio::awaitable<ExecChannel> openExec(std::shared_ptr<SSHConnection> connection, std::string command,
                                      FlowLimits limits)
{
    // Shared by the handler given to the channel and by the caller, who reads it through the
    // returned ExecChannel.
    auto output = AsyncStream<Bytes>::create();
    std::function<int(ssh_channel)> openSession = [](ssh_channel handle) { return ssh_channel_open_session(handle); };
    auto channel = co_await connection->openChannel(std::make_shared<ShellIOHandler>(output, limits),
                                                    std::move(openSession));
    // The channel loses its handle when it ends under the request: a command
    // that ends at once can have its answer, its output and the channel's
    // close arrive in one read, and the output is already in the stream.
    const auto requestExec = [channel, &command] {
        ssh_channel handle = channel->handle();
        return handle == nullptr ? SSH_OK : ssh_channel_request_exec(handle, command.c_str());
    };
    // requestExec refers to `command` in this coroutine's frame, which lives on while the retry is
    // suspended.
    const int answer = co_await connection->retry(requestExec);
    if (answer != SSH_OK) throw SSHTransportError("exec refused: " + command);
    ExecChannel opened{channel, output};
    co_return opened;
}

Bytes readStream(AsyncStream<Bytes>& stream)
{
    Bytes all;
    for (;;) {
        // Blocks the calling thread for each element, so the stream must be fed from another one.
        // An empty element marks the end.
        auto block = stream.next(asio::use_future).get();
        if (!block) return all;
        all.insert(all.end(), block->begin(), block->end());
    }
}

}  // namespace orrindel::testing
