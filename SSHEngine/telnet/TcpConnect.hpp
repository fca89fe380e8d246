#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace orrindel {

// Opens a TCP connection to `host`:`port`, trying each resolved address in
// turn, with SO_REUSEADDR and TCP_NODELAY set; the socket runs on `strand`.
// Throws std::system_error: the resolver's error, the last address's connect
// error (e.g. connection_refused), or timed_out when `limit` passes first —
// also while the name is still being resolved.
asio::awaitable<asio::ip::tcp::socket> connectTcp(asio::strand<asio::any_io_executor> strand, std::string host,
                                                  std::uint16_t port, std::chrono::steady_clock::duration limit);

}  // namespace orrindel
