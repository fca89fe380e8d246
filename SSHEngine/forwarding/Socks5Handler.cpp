/*
 * Takes one SOCKS5 client from its first byte to a running bridge, in a single coroutine on the
 * connection's strand. Bytes read from the socket go through the negotiator, whose events are
 * either written back or end the negotiation. A connect event leads to the channel open, then the
 * success reply, then any early client bytes, and last the bridge, which takes over the socket.
 * The steps must keep that order, or the target's data could reach the client before the reply.
 */
#include <SSHEngine/forwarding/Socks5Handler.hpp>

#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/DirectTCPIPChannel.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <poll.h>

#include <array>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace orrindel {
namespace {

// A greeting is at most 257 bytes and a request at most 262: a small read
// keeps what may follow the request (and is passed on unasked) small.
constexpr std::size_t kHandshakeReadSize = 1024;

// A client that reset its connection (or hung up both ways) while its
// channel was being opened.
bool clientGone(LocalStream& client)
{
    // The timeout of 0 makes poll return at once, so the strand is not blocked. POLLERR, POLLHUP
    // and POLLNVAL are reported without being asked for; POLLIN alone does not count as gone,
    // since it may be early data or a half-close.
    pollfd entry{client.native_handle(), POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0) return true;
    return (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace

void Socks5Handler::start(std::weak_ptr<SSHConnection> sshConnection, SSHStrand strand,
                          std::shared_ptr<TunnelStats> stats, LocalStream client)
{
    auto handler = std::shared_ptr<Socks5Handler>(
        new Socks5Handler(std::move(sshConnection), strand, std::move(stats), std::move(client)));
    // The coroutine frame gets its own copy of the pointer, which keeps the handler alive after
    // start returns.
    auto running = run(handler);
    asio::co_spawn(strand, std::move(running), asio::detached);
}

Socks5Handler::Socks5Handler(std::weak_ptr<SSHConnection> sshConnection, SSHStrand strand,
                             std::shared_ptr<TunnelStats> stats, LocalStream client)
    : sshConnection_(std::move(sshConnection)),
      strand_(std::move(strand)),
      stats_(std::move(stats)),
      client_(std::move(client))
{
}

asio::awaitable<void> Socks5Handler::run(std::shared_ptr<Socks5Handler> self)
{
    std::string host;
    std::uint16_t port = 0;
    const bool connect = co_await self->negotiate(host, port);
    if (!connect) {
        self->phase_ = Phase::closed;
        self->closeClient();
        co_return;
    }
    co_await self->openChannel(std::move(host), port);
}

asio::awaitable<bool> Socks5Handler::negotiate(std::string& host, std::uint16_t& port)
{
    std::array<std::uint8_t, kHandshakeReadSize> buffer{};
    while (phase_ == Phase::handshake) {
        std::error_code error;
        const auto target = asio::buffer(buffer);
        const std::size_t count =
            co_await client_.async_read_some(target, asio::redirect_error(asio::use_awaitable, error));
        // The end of the stream arrives as an error too, so a client that leaves in mid-handshake
        // ends here.
        if (error) co_return false;
        auto events = negotiator_.feed(ByteView(buffer.data(), count));
        // One read can yield several events, and their order matters: a greeting and request sent
        // together give the method answer first, then the connect.
        for (auto& event : events) {
            if (auto* send = std::get_if<Socks5Negotiator::Send>(&event)) {
                Bytes bytes = std::move(send->bytes);
                const bool sent = co_await sendToClient(std::move(bytes));
                if (!sent) co_return false;
            } else if (auto* connect = std::get_if<Socks5Negotiator::Connect>(&event)) {
                phase_ = Phase::connecting;
                // Whatever followed the request in the same read is taken out now. With a 10-byte
                // IPv4 request and 15 bytes in the buffer, 5 end up in pending_.
                pending_ = negotiator_.takeBuffer();
                host = std::move(connect->host);
                port = connect->port;
                co_return true;
            } else {
                // A close event. A refusal's answer stands before it in the list, so it has
                // already been written.
                co_return false;
            }
        }
    }
    co_return false;
}

asio::awaitable<void> Socks5Handler::openChannel(std::string host, std::uint16_t port)
{
    auto connection = sshConnection_.lock();
    auto bridge = ChannelBridge::create(strand_, stats_);
    std::shared_ptr<SSHChannel> channel;
    // A connection that is gone and an open that throws both leave channel null and share the
    // failure reply below.
    if (connection) {
        try {
            channel = co_await openDirectTCPIPChannel(std::move(connection), std::move(host), port, bridge);
        } catch (const std::exception&) {
            channel.reset();
        }
    }
    if (!channel) {
        phase_ = Phase::closed;
        Bytes failure = Socks5Negotiator::reply(Socks5Negotiator::kGeneralFailure);
        co_await sendToClient(std::move(failure));
        closeClient();
        co_return;
    }
    // Nothing reads the socket while the channel opens, so a reset in that time has to be asked
    // for here.
    if (clientGone(client_)) {
        phase_ = Phase::closed;
        bridge->abort();
        closeClient();
        co_return;
    }
    Bytes success = Socks5Negotiator::reply(Socks5Negotiator::kSucceeded);
    const bool replied = co_await sendToClient(std::move(success));
    if (!replied) {
        phase_ = Phase::closed;
        bridge->abort();
        closeClient();
        co_return;
    }
    // Written before the bridge starts reading the socket, so these bytes stay ahead of later
    // ones. They do not pass through the bridge's socket reads, hence the counting here.
    if (!pending_.empty()) {
        stats_->addBytesUp(static_cast<std::int64_t>(pending_.size()));
        channel->write(std::exchange(pending_, {}));
    }
    phase_ = Phase::piping;
    bridge->start(std::move(client_));
}

asio::awaitable<bool> Socks5Handler::sendToClient(Bytes bytes)
{
    std::error_code error;
    // The buffer only points into bytes, which lives in this coroutine's frame until the write is
    // done.
    const auto source = asio::buffer(bytes);
    co_await asio::async_write(client_, source, asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
}

void Socks5Handler::closeClient()
{
    std::error_code ignored;
    client_.close(ignored);
}

}  // namespace orrindel
