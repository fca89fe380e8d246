/*
 * Keeps one ForwardListener at most, from a start that succeeds to the next stop or to
 * destruction. A subclass supplies the port check and the handler for accepted sockets. The bound
 * port sits in an atomic, with -1 for no listener.
 */
#include <SSHEngine/forwarding/ListeningForwarder.hpp>

#include <SSHEngine/SSHConnection.hpp>

#include <stdexcept>
#include <utility>

namespace orrindel {

void requirePortInRange(std::int64_t port, std::int64_t low)
{
    if (port < low || port > 65535) throw std::out_of_range("port out of range");
}

ListeningForwarder::ListeningForwarder(const std::shared_ptr<SSHConnection>& sshConnection, EventLoopGroup& group,
                                       std::string bindHost, std::int64_t requestedPort)
    : sshConnection_(sshConnection),
      sshStrand_(sshConnection->strand()),
      group_(group),
      bindHost_(std::move(bindHost)),
      requestedPort_(requestedPort)
{
}

ListeningForwarder::~ListeningForwarder()
{
    // A forwarder dropped without stop() must not leave its port bound.
    if (listener_) listener_->closeSoon();
}

void ListeningForwarder::checkPorts() const
{
    requirePortInRange(requestedPort_, 0);
}

asio::awaitable<void> ListeningForwarder::start()
{
    if (listener_) co_return;
    checkPorts();
    auto listener = ForwardListener::create(group_.executor(), acceptedHandler());
    // The members are set only once open has succeeded, so a throw leaves no listener and start
    // can be called again.
    const std::uint16_t port = co_await listener->open(bindHost_, static_cast<std::uint16_t>(requestedPort_));
    listener_ = std::move(listener);
    boundPort_ = port;
}

asio::awaitable<void> ListeningForwarder::stop()
{
    // Cleared before the await: boundPort is already absent while the socket closes, and a
    // repeated stop finds nothing to close.
    auto listener = std::move(listener_);
    listener_.reset();
    boundPort_ = -1;
    if (listener) co_await listener->close();
}

std::optional<std::uint16_t> ListeningForwarder::boundPort() const
{
    const int port = boundPort_;
    if (port < 0) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

}  // namespace orrindel
