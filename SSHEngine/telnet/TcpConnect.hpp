#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orrindel {

// How long one address's connect has to itself before the next address is
// tried beside it (RFC 8305's connection attempt delay).
inline constexpr std::chrono::milliseconds connectAttemptDelay{250};

// Opens a TCP connection to `host`:`port`, with SO_REUSEADDR and TCP_NODELAY
// set; the socket runs on `strand`. The resolved addresses are tried as
// connectTcpToAny does, in the order of interleaveAddressFamilies.
// Throws std::system_error: the resolver's error, the connect error of the
// address that failed last (e.g. connection_refused), or timed_out when
// `limit` passes first — also while the name is still being resolved.
asio::awaitable<asio::ip::tcp::socket> connectTcp(asio::strand<asio::any_io_executor> strand, std::string host,
                                                  std::uint16_t port, std::chrono::steady_clock::duration limit);

// Connects to the first of `addresses` that answers: the first one is tried
// at once, and each next one `attemptDelay` after the one before it unless a
// connection was made by then, or at once when every attempt started so far
// has failed. The first connection wins and the other attempts are closed.
// One `limit` covers them all. Throws as connectTcp does; host_not_found for
// an empty list.
asio::awaitable<asio::ip::tcp::socket> connectTcpToAny(asio::strand<asio::any_io_executor> strand,
                                                       std::vector<asio::ip::tcp::endpoint> addresses,
                                                       std::chrono::steady_clock::duration limit,
                                                       std::chrono::steady_clock::duration attemptDelay =
                                                           connectAttemptDelay);

// The order in which resolved addresses are tried: the first address's family
// first, then the two families taking turns, each family's addresses in the
// order given, so that a family that does not answer (broken IPv6 beside
// working IPv4) holds up a connect by one attempt delay only.
std::vector<asio::ip::tcp::endpoint> interleaveAddressFamilies(std::vector<asio::ip::tcp::endpoint> addresses);

}  // namespace orrindel
