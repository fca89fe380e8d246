/*
 * Opens a TCP connection to whichever of several addresses answers first, within one time limit.
 * Both connect functions wrap their arguments in a start function and give it to race(), which
 * creates a ConnectRace, starts it on the strand and waits for its single Outcome. Attempts begin
 * one after another, after a delay or as soon as one fails, and run side by side. Success,
 * timeout, a failed lookup and running out of addresses all meet in finish(), which stops the rest
 * and sends the result.
 */
#include <SSHEngine/telnet/TcpConnect.hpp>

#include <SSHEngine/OneShot.hpp>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace orrindel {
namespace {

using asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;
using Duration = std::chrono::steady_clock::duration;

// Either an error or a connected socket: race() relies on socket being set whenever error is not.
struct Outcome {
    std::error_code error;
    std::optional<tcp::socket> socket;
};

// One connect against the clock: the name lookup, then the addresses' attempts
// side by side, staggered. Everything runs on the strand, so the first outcome
// wins without a lock. A name lookup cannot be cancelled and may outlast the
// limit: its late answer finds the race settled and is dropped.
class ConnectRace : public std::enable_shared_from_this<ConnectRace> {
public:
    ConnectRace(const Strand& strand, OneShotSender<Outcome> sender, Duration attemptDelay)
        : strand_(strand), limit_(strand), stagger_(strand), resolver_(strand), attemptDelay_(attemptDelay),
          sender_(std::move(sender))
    {
    }

    void startWithName(std::string host, std::uint16_t port, Duration limit)
    {
        // Started before the lookup so that one limit covers both parts: with 10 s and a lookup of
        // 4 s, the attempts have 6 s left.
        armLimit(limit);
        resolver_.async_resolve(host, std::to_string(port),
                                [self = shared_from_this()](std::error_code error, tcp::resolver::results_type found) {
                                    if (!self->sender_) return;
                                    if (error) {
                                        self->finish({error, std::nullopt});
                                        return;
                                    }
                                    std::vector<tcp::endpoint> addresses;
                                    for (const auto& entry : found) addresses.push_back(entry.endpoint());
                                    self->startAttempts(interleaveAddressFamilies(std::move(addresses)));
                                });
    }

    void startWithAddresses(std::vector<tcp::endpoint> addresses, Duration limit)
    {
        // Armed first so that an immediate finish(), as for an empty list, can cancel it; armed
        // afterwards, the timer would keep the settled race alive for the whole limit.
        armLimit(limit);
        startAttempts(std::move(addresses));
    }

private:
    void armLimit(Duration limit)
    {
        limit_.expires_after(limit);
        limit_.async_wait([self = shared_from_this()](std::error_code error) {
            // A cancelled timer reports an error, so only a real expiry counts as a timeout.
            if (!error) self->finish({asio::error::timed_out, std::nullopt});
        });
    }

    void startAttempts(std::vector<tcp::endpoint> addresses)
    {
        addresses_ = std::move(addresses);
        if (addresses_.empty()) {
            finish({asio::error::host_not_found, std::nullopt});
            return;
        }
        startNext();
    }

    // Starts the next address's attempt; one that cannot even open a socket
    // counts as failed at once and makes way for the one after it.
    void startNext()
    {
        while (next_ < addresses_.size()) {
            const tcp::endpoint address = addresses_[next_++];
            tcp::socket& socket = attempts_.emplace_back(strand_);
            std::error_code error;
            socket.open(address.protocol(), error);
            if (!error) socket.set_option(asio::socket_base::reuse_address(true), error);
            if (!error) socket.set_option(tcp::no_delay(true), error);
            if (error) {
                std::error_code ignored;
                socket.close(ignored);
                lastError_ = error;
                continue;
            }
            ++pending_;
            socket.async_connect(address, [self = shared_from_this(), &socket](std::error_code error) {
                self->attemptEnded(socket, error);
            });
            // With a delay of 250 ms and three silent addresses, attempts begin at 0, 250 and 500
            // ms; the last one sets no timer.
            if (next_ < addresses_.size()) {
                stagger_.expires_after(attemptDelay_);
                stagger_.async_wait([self = shared_from_this()](std::error_code error) {
                    // Cancelling cannot recall a handler already queued as expired, so sender_ is
                    // checked too; otherwise a settled race could open another socket.
                    if (!error && self->sender_) self->startNext();
                });
            }
            return;
        }
        // Running out of addresses is not yet failure: an attempt still under way may win, and the
        // last one to fail comes back here through attemptEnded().
        if (pending_ == 0) finish({lastError_, std::nullopt});
    }

    void attemptEnded(tcp::socket& socket, std::error_code error)
    {
        --pending_;
        if (!sender_) return;
        if (!error) {
            // The Outcome takes the socket before finish() closes what is left in attempts_.
            finish({{}, std::move(socket)});
            return;
        }
        lastError_ = error;
        std::error_code ignored;
        socket.close(ignored);
        // A refused or unreachable address makes way for the next at once.
        stagger_.cancel();
        startNext();
    }

    void finish(Outcome outcome)
    {
        // sender_ is also the flag for an open race: emptied after the send, it makes a later
        // outcome, such as a timeout queued at the same moment, do nothing.
        if (!sender_) return;
        limit_.cancel();
        stagger_.cancel();
        resolver_.cancel();
        // The attempts still under way lose; their handlers find the race
        // settled. A winner was moved out, leaving a closed socket behind.
        for (tcp::socket& socket : attempts_) {
            std::error_code ignored;
            socket.close(ignored);
        }
        std::move(*sender_).send(std::move(outcome));
        sender_.reset();
    }

    Strand strand_;
    asio::steady_timer limit_;
    asio::steady_timer stagger_;
    tcp::resolver resolver_;
    const Duration attemptDelay_;
    std::optional<OneShotSender<Outcome>> sender_;
    std::vector<tcp::endpoint> addresses_;
    std::size_t next_ = 0;
    // A deque: a started attempt's socket stays where its handler finds it.
    std::deque<tcp::socket> attempts_;
    std::size_t pending_ = 0;
    std::error_code lastError_ = asio::error::host_not_found;
};

template <class Start>
asio::awaitable<tcp::socket> race(Strand strand, Duration attemptDelay, Start start)
{
    auto [sender, receiver] = makeOneShot<Outcome>();
    auto contest = std::make_shared<ConnectRace>(strand, std::move(sender), attemptDelay);
    // Posted, since the awaiting coroutine may run elsewhere and the race has no lock.
    asio::post(strand, [contest, start = std::move(start)]() mutable { start(*contest); });
    // From here the posted start and then the pending handlers own the race, which is freed when
    // the last of them is gone.
    contest.reset();
    Outcome outcome = co_await std::move(receiver).wait();
    if (outcome.error) throw std::system_error(outcome.error);
    co_return std::move(*outcome.socket);
}

}  // namespace

std::vector<tcp::endpoint> interleaveAddressFamilies(std::vector<tcp::endpoint> addresses)
{
    if (addresses.empty()) return addresses;
    const bool firstIsV6 = addresses.front().address().is_v6();
    std::vector<tcp::endpoint> first;
    std::vector<tcp::endpoint> second;
    // Each family keeps its own order, and the one listed first stays in front: v6 a, v6 b, v6 c,
    // v4 d becomes a, d, b, c.
    for (auto& address : addresses) (address.address().is_v6() == firstIsV6 ? first : second).push_back(address);
    std::vector<tcp::endpoint> ordered;
    ordered.reserve(addresses.size());
    for (std::size_t i = 0; i < first.size() || i < second.size(); ++i) {
        if (i < first.size()) ordered.push_back(first[i]);
        if (i < second.size()) ordered.push_back(second[i]);
    }
    return ordered;
}

asio::awaitable<tcp::socket> connectTcp(Strand strand, std::string host, std::uint16_t port, Duration limit)
{
    return race(strand, connectAttemptDelay, [host = std::move(host), port, limit](ConnectRace& contest) mutable {
        contest.startWithName(std::move(host), port, limit);
    });
}

// Tries the addresses in the order given; unlike connectTcp(), it does not interleave the
// families.
asio::awaitable<tcp::socket> connectTcpToAny(Strand strand, std::vector<tcp::endpoint> addresses, Duration limit,
                                             Duration attemptDelay)
{
    return race(strand, attemptDelay, [addresses = std::move(addresses), limit](ConnectRace& contest) mutable {
        contest.startWithAddresses(std::move(addresses), limit);
    });
}

}  // namespace orrindel
