#pragma once

#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHStrand.hpp>

#include <asio/ip/tcp.hpp>

#include <optional>

namespace orrindel {

// Moves a socket the listener accepted onto the SSH connection's strand,
// where its bridge runs; nothing is read from it. Empty (and the socket
// closed) when that fails.
std::optional<LocalStream> moveAcceptedSocket(asio::ip::tcp::socket socket, const SSHStrand& strand);

}  // namespace orrindel
