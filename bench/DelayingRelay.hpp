#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>

namespace orrindel::bench {

// A TCP relay on a free 127.0.0.1 port that makes loopback look like a long
// line: every chunk read from either side is written to the other `oneWay`
// after it was read, so a round trip costs twice that. Reading never waits
// for writing (the line has no bandwidth cap; what is on its way is held in
// memory), and an EOF is passed on after the bytes before it. Each accepted
// connection gets a new connection to 127.0.0.1:targetPort. Runs on the
// caller's io_context.
class DelayingRelay {
public:
    DelayingRelay(asio::io_context& context, std::chrono::microseconds oneWay, std::uint16_t targetPort);

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void acceptNext();

    asio::ip::tcp::acceptor acceptor_;
    std::chrono::microseconds oneWay_;
    std::uint16_t targetPort_;
};

}  // namespace orrindel::bench
