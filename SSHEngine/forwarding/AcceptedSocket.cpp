#include <SSHEngine/forwarding/AcceptedSocket.hpp>

#include <system_error>

namespace orrindel {

std::optional<LocalStream> moveAcceptedSocket(asio::ip::tcp::socket socket, const SSHStrand& strand)
{
    std::error_code error;
    // Replies and small requests go out at once instead of waiting for the
    // peer's delayed acknowledgement.
    socket.set_option(asio::ip::tcp::no_delay(true), error);
    const int fd = socket.release(error);
    if (error) return std::nullopt;
    try {
        return adoptStreamSocket(strand, fd);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace orrindel
