#include <SSHEngine/RemoteForwardRequest.hpp>

#include <SSHEngine/RemoteForwardRegistry.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHTransportError.hpp>

#include <libssh/libssh.h>

#include <random>
#include <string>
#include <utility>

namespace orrindel {
namespace {

// Where a port is picked when the caller leaves the choice to the server:
// the dynamic range, which services do not claim.
constexpr int kFirstPickedPort = 49152;
constexpr int kLastPickedPort = 65535;
// Ports tried (each refused one may simply be in use) before the server's
// last refusal is thrown.
constexpr int kPickAttempts = 8;

SSHTransportError refusal(ssh_session session)
{
    const char* reason = session == nullptr ? "the connection ended" : ssh_get_error(session);
    return SSHTransportError(std::string("the server refused the remote forward: ") + reason);
}

// True when the server accepted: libssh reads that from the reply's type
// alone, so it cannot be mistaken.
asio::awaitable<bool> listenOnPort(std::shared_ptr<SSHConnection> connection, std::string host, int port)
{
    const auto listen = [connection, host, port] {
        return ssh_channel_listen_forward(connection->session(), host.c_str(), port, nullptr);
    };
    const int answer = co_await connection->retry(listen);
    co_return answer == SSH_OK;
}

// A port in the dynamic range that no forward of ours holds.
int pickPort(const RemoteForwardRegistry& registry)
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> ports(kFirstPickedPort, kLastPickedPort);
    int port = ports(generator);
    while (registry.lookup(port)) port = ports(generator);
    return port;
}

// Port 0 is never sent. libssh does not take the port the server chose
// from the server's reply but from the last packet it processed
// (ssh_channel_listen_forward unpacks session->in_buffer), and one read of
// the socket processes every packet it holds: when channel packets follow
// the reply — any forward or shell carrying traffic — libssh reports a port
// read out of one of them, or fails (SSH_ERROR, the port set to 0) although
// the server listens. Measured against OpenSSH with one forward streaming,
// more than half of the answers were wrong. Confirming a candidate with a
// cancel-tcpip-forward only shows that it is wrong, and leaves the server
// listening for us at a port we cannot learn. So we pick a free-looking port
// ourselves and ask for it explicitly: the answer to that is success or
// failure alone, and success means the server listens exactly there.
asio::awaitable<std::int64_t> listenOnPickedPort(std::shared_ptr<SSHConnection> connection, std::string host,
                                                 const RemoteForwardRegistry& registry)
{
    for (int attempt = 0; attempt < kPickAttempts; ++attempt) {
        const int port = pickPort(registry);
        const bool listening = co_await listenOnPort(connection, host, port);
        if (listening) co_return port;
    }
    throw refusal(connection->session());
}

}  // namespace

asio::awaitable<std::int64_t> requestServerListen(std::shared_ptr<SSHConnection> connection, std::string host,
                                                  int port, const RemoteForwardRegistry& registry)
{
    if (port == 0) {
        const std::int64_t picked = co_await listenOnPickedPort(connection, std::move(host), registry);
        co_return picked;
    }
    const bool listening = co_await listenOnPort(connection, std::move(host), port);
    if (!listening) throw refusal(connection->session());
    co_return port;
}

}  // namespace orrindel
