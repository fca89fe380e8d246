/*
 * Makes a channel of the outer connection usable as a plain socket: one end of a socket pair is
 * bridged to the channel, the other is returned once the bridge call has finished.
 */
#include <SSHEngine/JumpHopSocket.hpp>

#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHConnection.hpp>

#include <cerrno>
#include <system_error>
#include <utility>

#include <sys/socket.h>

namespace orrindel {

asio::awaitable<OwnedFd> openJumpHopSocket(std::shared_ptr<SSHConnection> outer, std::string host, std::int64_t port)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::system_error(errno, std::generic_category(), "socketpair for a jump hop");
    }
    // Wrapped before the calls that can throw; adoptStreamSocket answers for ends[0] even when it
    // fails.
    OwnedFd inner(ends[1]);
    auto bridged = adoptStreamSocket(outer->strand(), ends[0]);
    co_await bridgeDirectTCPIP(outer, std::move(bridged), std::move(host), port, nullptr);
    co_return inner;
}

}  // namespace orrindel
