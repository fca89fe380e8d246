#pragma once

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/RemoteForwardRegistry.hpp>

#include <libssh/libssh.h>

#include <memory>

namespace orrindel {

class SSHConnection;

// Answers the channels a server opens on one SSH connection. A
// forwarded-tcpip channel whose listening port is registered is accepted,
// counted as one connection of its forward, and joined by a ChannelBridge to
// a new TCP connection to the forward's target (10 s limit, TCP_NODELAY),
// bytes up running target → server. Every other open — a port without an
// entry, a session, direct-tcpip or x11 channel — is refused, and every other
// request the server makes gets libssh's default (negative) answer, so
// nothing piles up unanswered inside libssh.
//
// It runs as the connection's pump hook and reaches the registry and the
// counters only through their own locks, never through the session. It holds
// the connection weakly: it keeps nothing alive and does nothing once the
// connection has ended.
class RemoteForwardAcceptor : public std::enable_shared_from_this<RemoteForwardAcceptor> {
public:
    // Installs the acceptor as `connection`'s pump hook. `group` must outlive
    // the connection (target connections are made on it).
    static void install(const std::shared_ptr<SSHConnection>& connection,
                        std::shared_ptr<RemoteForwardRegistry> registry, EventLoopGroup& group);

    RemoteForwardAcceptor(const RemoteForwardAcceptor&) = delete;
    RemoteForwardAcceptor& operator=(const RemoteForwardAcceptor&) = delete;

private:
    RemoteForwardAcceptor(std::weak_ptr<SSHConnection> connection, std::shared_ptr<RemoteForwardRegistry> registry,
                          EventLoopGroup& group);

    void answerPending();
    // Answers `message` (and frees it): accepts a forwarded-tcpip open of a
    // registered port, refuses everything else.
    void acceptForwardedChannel(SSHConnection& connection, ssh_message message);
    // Counts the connection and joins the accepted channel to its target.
    void bridgeForwardedChannel(SSHConnection& connection, ssh_channel handle,
                                const RemoteForwardRegistry::Entry& entry);

    std::weak_ptr<SSHConnection> connection_;
    std::shared_ptr<RemoteForwardRegistry> registry_;
    EventLoopGroup& group_;
};

}  // namespace orrindel
