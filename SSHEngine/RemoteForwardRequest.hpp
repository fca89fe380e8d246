#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

class RemoteForwardRegistry;
class SSHConnection;

// Asks the server through `connection` to listen on host:port for us
// (tcpip-forward) and answers the port it listens on. Port 0 leaves the
// choice to us: a free port of the dynamic range that none of `registry`'s
// forwards holds, asked for explicitly (see the .cpp for why). Await it on
// the connection's strand holding the connection's GlobalRequestQueue turn.
// Throws SSHTransportError when the server refuses (for port 0: every port
// tried) or the connection ends.
asio::awaitable<std::int64_t> requestServerListen(std::shared_ptr<SSHConnection> connection, std::string host,
                                                  int port, const RemoteForwardRegistry& registry);

}  // namespace orrindel
