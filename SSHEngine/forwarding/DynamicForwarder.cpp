/*
 * Supplies the listener with the handler that counts an accepted client, moves it to the SSH
 * strand and starts its SOCKS5 negotiation.
 */
#include <SSHEngine/forwarding/DynamicForwarder.hpp>

#include <SSHEngine/forwarding/AcceptedSocket.hpp>
#include <SSHEngine/forwarding/Socks5Handler.hpp>

#include <utility>

namespace orrindel {

DynamicForwarder::DynamicForwarder(const std::shared_ptr<SSHConnection>& sshConnection, EventLoopGroup& group,
                                   std::string bindHost, std::int64_t requestedPort)
    : ListeningForwarder(sshConnection, group, std::move(bindHost), requestedPort)
{
}

ForwardListener::Accepted DynamicForwarder::acceptedHandler()
{
    // The handler captures its own values and not this, so it does not reach back into the
    // forwarder.
    return [weakConnection = sshConnection(), strand = sshStrand(), stats = stats()](asio::ip::tcp::socket socket) {
        // Counted before the move, so a client whose socket cannot be moved still adds one.
        stats->countConnection();
        auto client = moveAcceptedSocket(std::move(socket), strand);
        if (!client) return;
        Socks5Handler::start(weakConnection, strand, stats, std::move(*client));
    };
}

}  // namespace orrindel
