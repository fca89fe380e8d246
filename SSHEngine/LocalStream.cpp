/*
 * Hands a raw descriptor to asio after asking the kernel for its family and protocol, so TCP and
 * Unix sockets take the same path.
 */
#include <SSHEngine/LocalStream.hpp>

#include <cerrno>
#include <system_error>

#include <sys/socket.h>
#include <unistd.h>

namespace orrindel {
namespace {

int socketOption(int fd, int option)
{
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "not a stream socket");
    }
    return value;
}

}  // namespace

LocalStream adoptStreamSocket(const SSHStrand& strand, int fd)
{
    const int family = socketOption(fd, SO_DOMAIN);
    const int protocol = socketOption(fd, SO_PROTOCOL);
    std::error_code error;
    LocalStream stream(strand);
    // When assign reports an error, asio has not taken the descriptor, so it is still ours to
    // close.
    stream.assign(asio::generic::stream_protocol(family, protocol), fd, error);
    if (error) {
        ::close(fd);
        throw std::system_error(error, "adopting a stream socket");
    }
    return stream;
}

}  // namespace orrindel
