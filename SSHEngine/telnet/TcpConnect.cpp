#include <SSHEngine/telnet/TcpConnect.hpp>

#include <SSHEngine/OneShot.hpp>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace orrindel {
namespace {

using asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;

struct Outcome {
    std::exception_ptr error;
    std::optional<tcp::socket> socket;
};

asio::awaitable<std::optional<tcp::socket>> attemptConnect(std::string host, std::uint16_t port)
{
    const auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    const std::string service = std::to_string(port);
    const auto addresses = co_await resolver.async_resolve(host, service, asio::use_awaitable);
    std::error_code lastError = asio::error::host_not_found;
    for (const auto& address : addresses) {
        tcp::socket socket(executor);
        socket.open(address.endpoint().protocol());
        socket.set_option(asio::socket_base::reuse_address(true));
        socket.set_option(tcp::no_delay(true));
        std::error_code error;
        co_await socket.async_connect(address.endpoint(), asio::redirect_error(asio::use_awaitable, error));
        if (!error) co_return std::move(socket);
        if (error == asio::error::operation_aborted) break;
        lastError = error;
    }
    throw std::system_error(lastError);
}

// The attempt against the clock. The attempt is not awaited after the limit
// passes: a name lookup cannot be cancelled and may take longer than the
// limit, so a late attempt finishes on its own and its socket is dropped.
class ConnectRace : public std::enable_shared_from_this<ConnectRace> {
public:
    ConnectRace(const Strand& strand, OneShotSender<Outcome> sender) : strand_(strand), timer_(strand), sender_(std::move(sender)) {}

    void start(std::string host, std::uint16_t port, std::chrono::steady_clock::duration limit)
    {
        timer_.expires_after(limit);
        timer_.async_wait([self = shared_from_this()](std::error_code error) {
            if (error) return;
            self->stopAttempt_.emit(asio::cancellation_type::terminal);
            self->settle({std::make_exception_ptr(std::system_error(asio::error::timed_out)), std::nullopt});
        });
        asio::co_spawn(strand_, attemptConnect(std::move(host), port),
                       asio::bind_cancellation_slot(
                           stopAttempt_.slot(),
                           [self = shared_from_this()](std::exception_ptr error, std::optional<tcp::socket> socket) {
                               self->timer_.cancel();
                               self->settle({error, std::move(socket)});
                           }));
    }

private:
    // Runs on the strand only, so the first outcome wins without a lock.
    void settle(Outcome outcome)
    {
        if (!sender_) return;
        std::move(*sender_).send(std::move(outcome));
        sender_.reset();
    }

    Strand strand_;
    asio::steady_timer timer_;
    asio::cancellation_signal stopAttempt_;
    std::optional<OneShotSender<Outcome>> sender_;
};

}  // namespace

asio::awaitable<tcp::socket> connectTcp(Strand strand, std::string host, std::uint16_t port,
                                        std::chrono::steady_clock::duration limit)
{
    auto [sender, receiver] = makeOneShot<Outcome>();
    auto race = std::make_shared<ConnectRace>(strand, std::move(sender));
    asio::post(strand, [race, host = std::move(host), port, limit]() mutable { race->start(std::move(host), port, limit); });
    race.reset();
    Outcome outcome = co_await std::move(receiver).wait();
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.socket);
}

}  // namespace orrindel
