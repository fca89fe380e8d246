#pragma once

#include <SSHEngine/SSHStrand.hpp>

#include <asio/generic/stream_protocol.hpp>

namespace orrindel {

// The local end of a bridge: any connected stream socket (an accepted or
// outgoing TCP connection, one end of a socket pair).
using LocalStream = asio::generic::stream_protocol::socket;

// Wraps `fd`, a connected stream socket, on `strand`; takes ownership, also
// when it throws (std::system_error).
LocalStream adoptStreamSocket(const SSHStrand& strand, int fd);

}  // namespace orrindel
