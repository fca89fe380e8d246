#pragma once

#include <SSHEngine/SSHStrand.hpp>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <deque>
#include <functional>
#include <memory>

namespace orrindel {

class SSHConnection;

// The global requests of one SSH connection, one at a time, in the order
// asked. libssh keeps a single slot for the reply of a global request and
// takes whatever reply comes next as the answer of the request pending in
// it: a reply to a request nobody waited for (a cancel sent without waiting)
// would otherwise be taken for the answer of the next tcpip-forward. So every
// request — the ones the caller does not wait for included — holds the turn
// until its reply has been read. Everything runs on the connection's strand.
class GlobalRequestQueue : public std::enable_shared_from_this<GlobalRequestQueue> {
public:
    // Held while requests go out; handing it back (dropping it) lets the next
    // waiter go.
    class Turn {
    public:
        explicit Turn(std::shared_ptr<GlobalRequestQueue> queue) : queue_(std::move(queue)) {}
        Turn(Turn&&) noexcept = default;
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        std::shared_ptr<GlobalRequestQueue> queue_;
    };

    static std::shared_ptr<GlobalRequestQueue> create(SSHStrand strand);

    GlobalRequestQueue(const GlobalRequestQueue&) = delete;
    GlobalRequestQueue& operator=(const GlobalRequestQueue&) = delete;

    // Waits until every request asked before has been answered. On the strand.
    asio::awaitable<Turn> take();

    // Sends `request` (a libssh global request, e.g. ssh_channel_cancel_forward)
    // through the connection's retry() in its turn and reads its reply there;
    // the caller does not wait. A connection that ends meanwhile ends it. The
    // connection is held only until the reply.
    void sendUnawaited(std::shared_ptr<SSHConnection> connection, std::function<int()> request);

private:
    explicit GlobalRequestQueue(SSHStrand strand) : strand_(std::move(strand)) {}

    void release();
    static asio::awaitable<void> sendInTurn(std::shared_ptr<GlobalRequestQueue> queue,
                                            std::shared_ptr<SSHConnection> connection,
                                            std::function<int()> request);

    SSHStrand strand_;
    bool busy_ = false;
    // One timer per waiter; the turn passes on by cancelling the first.
    std::deque<std::shared_ptr<asio::steady_timer>> waiters_;
};

}  // namespace orrindel
