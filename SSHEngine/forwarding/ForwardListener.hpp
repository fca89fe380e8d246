#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orrindel {

// The listening socket of a forwarder, on its own strand: SO_REUSEADDR,
// backlog 16, bound to the first address the bind host resolves to. Every
// accepted connection is handed on as it is, nothing read from it.
class ForwardListener : public std::enable_shared_from_this<ForwardListener> {
public:
    using Accepted = std::function<void(asio::ip::tcp::socket)>;

    static std::shared_ptr<ForwardListener> create(asio::any_io_executor executor, Accepted accepted);

    ForwardListener(const ForwardListener&) = delete;
    ForwardListener& operator=(const ForwardListener&) = delete;

    // Binds, listens and starts accepting; answers the bound port. Throws
    // std::system_error (the resolver's or the socket's error).
    asio::awaitable<std::uint16_t> open(std::string bindHost, std::uint16_t port);
    // Stops accepting and closes the socket; idempotent.
    asio::awaitable<void> close();
    // close() without waiting, from any thread.
    void closeSoon();

private:
    ForwardListener(asio::any_io_executor executor, Accepted accepted);

    // Each coroutine holds the listener for as long as it runs.
    asio::awaitable<std::uint16_t> openHere(std::shared_ptr<ForwardListener> self, std::string bindHost,
                                            std::uint16_t port);
    asio::awaitable<void> closeHere(std::shared_ptr<ForwardListener> self);
    asio::awaitable<void> acceptLoop(std::shared_ptr<ForwardListener> self);

    asio::strand<asio::any_io_executor> strand_;
    Accepted accepted_;
    asio::ip::tcp::acceptor acceptor_;
};

}  // namespace orrindel
