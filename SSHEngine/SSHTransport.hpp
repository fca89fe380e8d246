#pragma once

#include <SSHEngine/OwnedFd.hpp>
#include <SSHEngine/SSHStrand.hpp>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orrindel {

// Why `host`:`port` cannot be the far end of an SSH transport, or nothing
// when it can. A port outside 1–65535 is refused rather than narrowed, and so
// is a host that libssh would read as something else: "user@host" sets the
// user name, and white space or control characters are never part of a name.
std::optional<std::string> transportTargetProblem(std::string_view host, std::int64_t port);

// A TCP connection to `host`:`port` (checked with transportTargetProblem
// first) for libssh to own: resolved and connected within `limit`, with
// SO_REUSEADDR, TCP_NODELAY and keepalive after 60 s idle, probing every
// 15 s, dropped after 4 unanswered probes, so a silent peer is noticed.
// Throws std::system_error, as connectTcp does.
asio::awaitable<OwnedFd> openTcpTransport(SSHStrand strand, std::string host, std::uint16_t port,
                                          std::chrono::steady_clock::duration limit);

// Has the kernel acknowledge what arrives on the socket `fd` at once rather
// than after its delayed-ACK timer: a server whose small reply waits under
// Nagle for that ACK would otherwise stall a round trip by 40 ms. The kernel
// falls back to delayed ACKs on its own, so ask again after every read.
// False when `fd` takes no such request (no TCP socket, e.g. a jump hop's
// socket pair): asking again is pointless.
bool requestQuickAck(int fd) noexcept;

}  // namespace orrindel
