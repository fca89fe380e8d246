#pragma once

#include <SSHEngine/ChannelSink.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

class SSHChannel;
class SSHConnection;

// Opens a direct-tcpip channel through `connection` to host:port (as the
// server resolves it) with the originator 127.0.0.1 port 0; its events go to
// `sink` from before the open request on. Await it on the connection's
// strand. Throws std::out_of_range for a port outside 1–65535 (nothing is
// sent), SSHTransportError when the server refuses or the connection ends.
asio::awaitable<std::shared_ptr<SSHChannel>> openDirectTCPIPChannel(std::shared_ptr<SSHConnection> connection,
                                                                   std::string host, std::int64_t port,
                                                                   std::shared_ptr<ChannelSink> sink);

}  // namespace orrindel
