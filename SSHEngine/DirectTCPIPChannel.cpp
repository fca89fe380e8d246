/*
 * Opens a direct-tcpip channel by checking the port and handing the connection a callable that
 * issues the libssh open request.
 */
#include <SSHEngine/DirectTCPIPChannel.hpp>

#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>

#include <functional>
#include <stdexcept>
#include <utility>

namespace orrindel {
namespace {

constexpr const char* kOriginatorAddress = "127.0.0.1";
constexpr int kOriginatorPort = 0;

}  // namespace

asio::awaitable<std::shared_ptr<SSHChannel>> openDirectTCPIPChannel(std::shared_ptr<SSHConnection> connection,
                                                                   std::string host, std::int64_t port,
                                                                   std::shared_ptr<ChannelSink> sink)
{
    // Checked before the narrowing cast: 4294967318 would otherwise typically wrap to port 22.
    if (port < 1 || port > 65535) throw std::out_of_range("direct-tcpip target port out of range");
    const int targetPort = static_cast<int>(port);
    // The callable owns the host string, so the pointer from c_str() is valid whenever the
    // connection invokes it.
    std::function<int(ssh_channel)> open = [host = std::move(host), targetPort](ssh_channel channel) {
        return ssh_channel_open_forward(channel, host.c_str(), targetPort, kOriginatorAddress, kOriginatorPort);
    };
    co_return co_await connection->openChannel(std::move(sink), std::move(open));
}

}  // namespace orrindel
