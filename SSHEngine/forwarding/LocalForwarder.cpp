/*
 * Turns each accepted socket into a direct-tcpip channel towards one fixed target. The handler
 * runs on the listener's strand, moves the socket over to the SSH connection's strand and spawns
 * the bridging there. From then on the forwarder has no part in that connection.
 */
#include <SSHEngine/forwarding/LocalForwarder.hpp>

#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/forwarding/AcceptedSocket.hpp>

#include <asio/co_spawn.hpp>

#include <exception>
#include <utility>

namespace orrindel {

LocalForwarder::LocalForwarder(const std::shared_ptr<SSHConnection>& sshConnection, EventLoopGroup& group,
                               std::string bindHost, std::int64_t requestedPort, std::string targetHost,
                               std::int64_t targetPort)
    : ListeningForwarder(sshConnection, group, std::move(bindHost), requestedPort),
      targetHost_(std::move(targetHost)),
      targetPort_(targetPort)
{
}

void LocalForwarder::checkPorts() const
{
    ListeningForwarder::checkPorts();
    // The target port starts at 1, while the bind port may be 0, which lets the system pick a free
    // one.
    requirePortInRange(targetPort_, 1);
}

ForwardListener::Accepted LocalForwarder::acceptedHandler()
{
    // Everything is captured by copy and this is not, so the handler does not depend on the
    // forwarder's lifetime.
    return [weakConnection = sshConnection(), strand = sshStrand(), stats = stats(), host = targetHost_,
            port = targetPort_](asio::ip::tcp::socket socket) {
        stats->countConnection();
        auto connection = weakConnection.lock();
        if (!connection) return;  // the socket closes here
        auto local = moveAcceptedSocket(std::move(socket), strand);
        if (!local) return;
        auto bridging = bridgeDirectTCPIP(std::move(connection), std::move(*local), host, port, stats);
        // A refused open has already closed the client: nothing more to do.
        asio::co_spawn(strand, std::move(bridging), [](std::exception_ptr, std::shared_ptr<SSHChannel>) {});
    };
}

}  // namespace orrindel
