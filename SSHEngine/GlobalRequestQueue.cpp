/*
 * Lets one global request at a time onto a connection, in order of arrival. take() yields a Turn
 * whose destructor calls release(), which wakes the oldest waiter or marks the queue free. The
 * state has no lock, so everything must run on the strand.
 */
#include <SSHEngine/GlobalRequestQueue.hpp>

#include <SSHEngine/SSHConnection.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <system_error>
#include <utility>

namespace orrindel {

GlobalRequestQueue::Turn::~Turn()
{
    if (queue_) queue_->release();
}

std::shared_ptr<GlobalRequestQueue> GlobalRequestQueue::create(SSHStrand strand)
{
    return std::shared_ptr<GlobalRequestQueue>(new GlobalRequestQueue(std::move(strand)));
}

asio::awaitable<GlobalRequestQueue::Turn> GlobalRequestQueue::take()
{
    auto self = shared_from_this();
    requireStrand(strand_);
    if (!busy_) {
        busy_ = true;
        co_return Turn(self);
    }
    // This timer never expires by itself; release() cancels it to wake the waiter. redirect_error
    // turns that cancellation into a code instead of an exception.
    auto waiter = std::make_shared<asio::steady_timer>(strand_, asio::steady_timer::time_point::max());
    waiters_.push_back(waiter);
    std::error_code woken;
    co_await waiter->async_wait(asio::redirect_error(asio::use_awaitable, woken));
    // release() handed the turn over with busy_ still set.
    co_return Turn(self);
}

void GlobalRequestQueue::release()
{
    if (waiters_.empty()) {
        busy_ = false;
        return;
    }
    // busy_ stays true during the handover: with B and C waiting, a newcomer that arrives before B
    // resumes queues behind C.
    const auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next->cancel();
}

void GlobalRequestQueue::sendUnawaited(std::shared_ptr<SSHConnection> connection, std::function<int()> request)
{
    asio::co_spawn(strand_, sendInTurn(shared_from_this(), std::move(connection), std::move(request)),
                   asio::detached);
}

asio::awaitable<void> GlobalRequestQueue::sendInTurn(std::shared_ptr<GlobalRequestQueue> queue,
                                                     std::shared_ptr<SSHConnection> connection,
                                                     std::function<int()> request)
{
    // Held until the coroutine ends, so the next request waits for this one's answer or failure.
    const Turn turn = co_await queue->take();
    try {
        (void)co_await connection->retry(request);
    } catch (const std::exception&) {
        // The connection ended: its owner hears of that on its own.
    }
}

}  // namespace orrindel
