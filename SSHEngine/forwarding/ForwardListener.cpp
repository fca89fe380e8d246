/*
 * Listens on a local address and passes accepted sockets to a callback, keeping the acceptor's
 * work on one strand. open() and close() run their inner coroutines on that strand and wait for
 * them, while closeSoon() posts the close and returns at once. A successful open() leaves a
 * detached acceptLoop() behind, which runs until the acceptor is closed. The coroutines hold
 * shared pointers, so the listener outlives its pending work.
 */
#include <SSHEngine/forwarding/ForwardListener.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <utility>

namespace orrindel {
namespace {

constexpr int kBacklog = 16;
// After an accept error such as a full descriptor table: a pause instead of
// a busy loop.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

}  // namespace

std::shared_ptr<ForwardListener> ForwardListener::create(asio::any_io_executor executor, Accepted accepted)
{
    // Shared ownership is required: open(), close() and closeSoon() call shared_from_this().
    return std::shared_ptr<ForwardListener>(new ForwardListener(std::move(executor), std::move(accepted)));
}

ForwardListener::ForwardListener(asio::any_io_executor executor, Accepted accepted)
    : strand_(asio::make_strand(std::move(executor))), accepted_(std::move(accepted)), acceptor_(strand_)
{
}

asio::awaitable<std::uint16_t> ForwardListener::open(std::string bindHost, std::uint16_t port)
{
    auto opening = openHere(shared_from_this(), std::move(bindHost), port);
    co_return co_await asio::co_spawn(strand_, std::move(opening), asio::use_awaitable);
}

asio::awaitable<std::uint16_t> ForwardListener::openHere(std::shared_ptr<ForwardListener> self, std::string bindHost,
                                                         std::uint16_t port)
{
    asio::ip::tcp::resolver resolver(strand_);
    const std::string service = std::to_string(port);
    const auto results = co_await resolver.async_resolve(bindHost, service,
                                                         asio::ip::tcp::resolver::passive |
                                                             asio::ip::tcp::resolver::numeric_service,
                                                         asio::use_awaitable);
    // Only the first resolved address is bound, even when the name has several.
    const asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
    // Set up in a local acceptor: if a step below throws, it closes itself and acceptor_ is left
    // untouched.
    asio::ip::tcp::acceptor acceptor(strand_);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(kBacklog);
    // Read back from the socket because port 0 lets the kernel choose a free one.
    const std::uint16_t bound = acceptor.local_endpoint().port();
    acceptor_ = std::move(acceptor);
    auto accepting = acceptLoop(std::move(self));
    asio::co_spawn(strand_, std::move(accepting), asio::detached);
    co_return bound;
}

// The unnamed parameter lives in the coroutine frame and keeps the listener alive while the loop
// runs.
asio::awaitable<void> ForwardListener::acceptLoop(std::shared_ptr<ForwardListener>)
{
    asio::steady_timer pause(strand_);
    while (acceptor_.is_open()) {
        std::error_code error;
        auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
        if (!error) {
            // Runs inline on the strand, so the next accept waits until the callback returns.
            accepted_(std::move(socket));
            continue;
        }
        if (error == asio::error::operation_aborted || !acceptor_.is_open()) break;
        pause.expires_after(kAcceptRetryPause);
        // The loop condition is tested again after the pause, so a close during it ends the loop
        // within about 100 ms.
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
    }
}

asio::awaitable<void> ForwardListener::close()
{
    auto closing = closeHere(shared_from_this());
    co_await asio::co_spawn(strand_, std::move(closing), asio::use_awaitable);
}

asio::awaitable<void> ForwardListener::closeHere(std::shared_ptr<ForwardListener> self)
{
    std::error_code ignored;
    // Closing cancels a pending accept with operation_aborted, which ends acceptLoop(). The loop
    // may still be finishing when close() returns.
    self->acceptor_.close(ignored);
    co_return;
}

void ForwardListener::closeSoon()
{
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->acceptor_.close(ignored);
    });
}

}  // namespace orrindel
