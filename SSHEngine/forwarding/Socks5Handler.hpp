#pragma once

#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHStrand.hpp>
#include <SSHEngine/TunnelStats.hpp>
#include <SSHEngine/forwarding/Socks5Negotiator.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

class SSHConnection;

// One SOCKS5 client of a dynamic forward, on the SSH connection's strand:
// the negotiation, the direct-tcpip channel to the target the client names,
// the reply, then a ChannelBridge that carries both directions (half-close
// carried, bounded buffering, bytesDown counted by the bridge).
//
// While the channel opens the socket is not read: later client bytes wait in
// the socket buffer, so nothing is held here but the bytes that came in the
// same read as the request. Those reach the target first and count towards
// bytesUp when they are passed on.
class Socks5Handler : public std::enable_shared_from_this<Socks5Handler> {
public:
    enum class Phase { handshake, connecting, piping, closed };

    // Runs the whole exchange; `client` must run on `strand`.
    static void start(std::weak_ptr<SSHConnection> sshConnection, SSHStrand strand,
                      std::shared_ptr<TunnelStats> stats, LocalStream client);

    Socks5Handler(const Socks5Handler&) = delete;
    Socks5Handler& operator=(const Socks5Handler&) = delete;

private:
    Socks5Handler(std::weak_ptr<SSHConnection> sshConnection, SSHStrand strand, std::shared_ptr<TunnelStats> stats,
                  LocalStream client);

    // The coroutine holds the handler: nothing else does.
    static asio::awaitable<void> run(std::shared_ptr<Socks5Handler> self);
    // Answers false when the client has to be closed.
    asio::awaitable<bool> negotiate(std::string& host, std::uint16_t& port);
    asio::awaitable<void> openChannel(std::string host, std::uint16_t port);
    asio::awaitable<bool> sendToClient(Bytes bytes);
    void closeClient();

    std::weak_ptr<SSHConnection> sshConnection_;
    SSHStrand strand_;
    std::shared_ptr<TunnelStats> stats_;
    LocalStream client_;
    Socks5Negotiator negotiator_;
    Phase phase_ = Phase::handshake;
    Bytes pending_;
};

}  // namespace orrindel
