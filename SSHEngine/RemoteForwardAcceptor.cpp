#include <SSHEngine/RemoteForwardAcceptor.hpp>

#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/forwarding/AcceptedSocket.hpp>
#include <SSHEngine/telnet/TcpConnect.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <libssh/server.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace orrindel {
namespace {

constexpr auto kTargetConnectLimit = std::chrono::seconds(10);
// Messages answered per pump; the rest follow in a task of their own, so a
// flood of opens cannot hold the strand.
constexpr int kMaxMessagesPerPass = 64;

// Connects the target, then starts the bridge the channel already feeds (what
// arrives meanwhile waits in libssh). A target that refuses, does not resolve
// or does not answer in time closes the channel; its connection has been
// counted already.
asio::awaitable<void> joinTarget(std::shared_ptr<SSHChannel> channel, std::shared_ptr<ChannelBridge> bridge,
                                 SSHStrand sshStrand, asio::strand<asio::any_io_executor> connectStrand,
                                 std::string host, std::int64_t port)
{
    std::optional<LocalStream> local;
    if (port >= 1 && port <= 65535) {
        try {
            auto connecting =
                connectTcp(std::move(connectStrand), std::move(host), static_cast<std::uint16_t>(port), kTargetConnectLimit);
            auto socket = co_await std::move(connecting);
            local = moveAcceptedSocket(std::move(socket), sshStrand);
        } catch (const std::exception&) {
        }
    }
    if (!local) {
        channel->close();
        co_return;
    }
    bridge->start(std::move(*local));
}

}  // namespace

void RemoteForwardAcceptor::install(const std::shared_ptr<SSHConnection>& connection,
                                    std::shared_ptr<RemoteForwardRegistry> registry, EventLoopGroup& group)
{
    std::shared_ptr<RemoteForwardAcceptor> acceptor(new RemoteForwardAcceptor(connection, std::move(registry), group));
    connection->setPumpHook([acceptor] { acceptor->answerPending(); });
}

RemoteForwardAcceptor::RemoteForwardAcceptor(std::weak_ptr<SSHConnection> connection,
                                             std::shared_ptr<RemoteForwardRegistry> registry, EventLoopGroup& group)
    : connection_(std::move(connection)), registry_(std::move(registry)), group_(group)
{
}

// Everything the server asks of us arrives in libssh's message queue (no
// message callback is set, so none is taken from it elsewhere). Taking each
// with ssh_message_get — which never waits on a non-blocking session — lets
// an open be judged before it is answered: a forwarded-tcpip open for a port
// without an entry is refused outright rather than accepted and closed again
// (ssh_channel_open_forward_port accepts whatever it finds), and the other
// kinds are answered instead of staying queued for the connection's life.
void RemoteForwardAcceptor::answerPending()
{
    const auto connection = connection_.lock();
    if (!connection || connection->ended()) return;
    for (int passes = 0; passes < kMaxMessagesPerPass; ++passes) {
        ssh_message message = ssh_message_get(connection->session());
        if (message == nullptr) return;
        acceptForwardedChannel(*connection, message);
        if (connection->ended()) return;
    }
    asio::post(connection->strand(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->answerPending();
    });
}

void RemoteForwardAcceptor::acceptForwardedChannel(SSHConnection& connection, ssh_message message)
{
    std::optional<RemoteForwardRegistry::Entry> entry;
    if (ssh_message_type(message) == SSH_REQUEST_CHANNEL_OPEN &&
        ssh_message_subtype(message) == SSH_CHANNEL_FORWARDED_TCPIP) {
        // The port the server accepted the connection on.
        entry = registry_->lookup(ssh_message_channel_request_open_destination_port(message));
    }
    if (!entry) {
        ssh_message_reply_default(message);
        ssh_message_free(message);
        return;
    }
    ssh_channel handle = ssh_message_channel_request_open_reply_accept(message);
    ssh_message_free(message);
    if (handle != nullptr) bridgeForwardedChannel(connection, handle, *entry);
}

void RemoteForwardAcceptor::bridgeForwardedChannel(SSHConnection& connection, ssh_channel handle,
                                           const RemoteForwardRegistry::Entry& entry)
{
    entry.stats->countConnection();
    auto bridge = ChannelBridge::create(connection.strand(), entry.stats);
    auto channel = connection.adoptChannel(handle, bridge);
    auto joining = joinTarget(std::move(channel), std::move(bridge), connection.strand(),
                              asio::make_strand(group_.executor()), entry.host, entry.port);
    asio::co_spawn(connection.strand(), std::move(joining), asio::detached);
}

}  // namespace orrindel
