#pragma once

#include <SSHEngine/OwnedFd.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

class SSHConnection;

// The transport of the next hop of a jump chain: a direct-tcpip channel of
// `outer` to host:port, joined by a bridge to one end of a socket pair. The
// other end is returned; it becomes the next hop's socket
// (SSHConnection::create), which reads and writes plain bytes as if it were
// a TCP connection. Await it on the outer connection's strand; throws what
// openDirectTCPIPChannel throws, or std::system_error when no socket pair
// can be made.
asio::awaitable<OwnedFd> openJumpHopSocket(std::shared_ptr<SSHConnection> outer, std::string host,
                                           std::int64_t port);

}  // namespace orrindel
