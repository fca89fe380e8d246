/*
 * A background thread answers HTTP clients one at a time: it accepts, reads up to the blank line
 * that ends the request head, writes the fixed body and closes. The constructor binds, listens and
 * reads back the port before that thread starts, so port() is valid and clients can queue as soon
 * as the object exists.
 */
#include <tests/SSHEngine/forwarding/HttpResponder.hpp>

#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/LoopbackAddress.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace orrindel::testing {

HttpResponder::HttpResponder(int family, std::string body) : body_(std::move(body))
{
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    fixtures::LoopbackAddress address(family);
    if (::bind(listener_, address.get(), address.length) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, address.get(), &address.length) != 0) {
        ::close(listener_);
        throw std::runtime_error("HTTP responder listener");
    }
    port_ = address.port();
    // Started last, so a constructor that throws leaves no thread to join.
    thread_ = std::thread([this] { serve(); });
}

HttpResponder::~HttpResponder()
{
    // The flag is raised before the shutdown so that a loop woken by it sees the stop. The
    // descriptor is closed after the join, as serve() still polls it until then.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

void HttpResponder::serve()
{
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string head;
        char buffer[4096];
        // Searching the whole head finds a terminator split over two reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        // A client that hangs up before its request is complete (a port
        // probe) or during the answer is no answer served, and no error of
        // the responder's.
        if (head.find("\r\n\r\n") != std::string::npos) {
            const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                       std::to_string(body_.size()) + "\r\n\r\n" + body_;
            try {
                writeAll(fd, ByteView(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
                ++served_;
            } catch (const std::system_error&) {
            }
        }
        ::close(fd);
    }
}

}  // namespace orrindel::testing
