/*
 * Vets an SSH target, connects to it over TCP and hands the bare descriptor to the caller.
 * openTcpTransport() sets the keepalive options while the asio socket still owns the descriptor,
 * so an option that throws also closes the connection. requestQuickAck() stands apart and works on
 * a descriptor the caller already has.
 */
#include <SSHEngine/SSHTransport.hpp>

#include <SSHEngine/telnet/TcpConnect.hpp>

#include <asio/ip/tcp.hpp>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace orrindel {
namespace {

// Together these give a silent, idle peer about 60 + 4 × 15 = 120 seconds before the kernel drops
// the connection.
constexpr int kKeepaliveIdleSeconds = 60;
constexpr int kKeepaliveIntervalSeconds = 15;
constexpr int kKeepaliveProbes = 4;

void setTcpOption(int fd, int option, int value, const char* what)
{
    if (::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value) != 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

bool isControlOrSpace(unsigned char c)
{
    // The argument is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn negative
    // and count as control characters.
    return c <= 0x20 || c == 0x7f;
}

}  // namespace

std::optional<std::string> transportTargetProblem(std::string_view host, std::int64_t port)
{
    if (port < 1 || port > 65535) return "port out of range";
    for (const char c : host) {
        if (c == '@' || isControlOrSpace(static_cast<unsigned char>(c))) return "invalid host name";
    }
    return std::nullopt;
}

bool requestQuickAck(int fd) noexcept
{
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on) == 0;
}

asio::awaitable<OwnedFd> openTcpTransport(SSHStrand strand, std::string host, std::uint16_t port,
                                          std::chrono::steady_clock::duration limit)
{
    asio::ip::tcp::socket socket = co_await connectTcp(strand, std::move(host), port, limit);
    socket.set_option(asio::socket_base::keep_alive(true));
    const int fd = socket.native_handle();
    // On Linux TCP_KEEPIDLE is the idle time before the first probe.
    setTcpOption(fd, TCP_KEEPIDLE, kKeepaliveIdleSeconds, "TCP_KEEPIDLE");
    setTcpOption(fd, TCP_KEEPINTVL, kKeepaliveIntervalSeconds, "TCP_KEEPINTVL");
    setTcpOption(fd, TCP_KEEPCNT, kKeepaliveProbes, "TCP_KEEPCNT");
    // release() detaches the descriptor without closing it; from here on OwnedFd is its owner.
    OwnedFd owned(socket.release());
    // Local shells are started from the same loop threads; they must not
    // inherit the connection.
    const int flags = ::fcntl(owned.get(), F_GETFD);
    // The flags are read first so that setting close-on-exec keeps the others.
    if (flags >= 0) ::fcntl(owned.get(), F_SETFD, flags | FD_CLOEXEC);
    co_return owned;
}

}  // namespace orrindel
