/*
 * Pauses a reader by means of a timer that serves only as a signal. When outputHasRoom() returns
 * false it has asked for a notice that cancels the timer on the strand, and wait() ends on that
 * cancel. The reader must go straight from one to the other: a cancel that finds nobody waiting is
 * lost.
 */
#include <SSHEngine/telnet/ReadGate.hpp>

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace orrindel {

ReadGate::ReadGate(asio::strand<asio::any_io_executor> strand, std::shared_ptr<AsyncStream<Bytes>> output,
                   FlowLimits limits)
    : strand_(std::move(strand)),
      output_(std::move(output)),
      limits_(limits),
      resume_(std::make_shared<asio::steady_timer>(strand_))
{
}

bool ReadGate::outputHasRoom()
{
    if (output_->bufferedWeight() < limits_.highWater) return true;
    // The notice comes on the consumer's thread; the timer belongs to the strand.
    output_->notifyWhenBelow(limits_.lowWater, [strand = strand_, timer = std::weak_ptr(resume_)] {
        asio::post(strand, [timer] {
            if (auto target = timer.lock()) target->cancel();
        });
    });
    return false;
}

asio::awaitable<void> ReadGate::wait()
{
    // The far expiry leaves cancelling as the way to end the wait, and redirect_error keeps that
    // cancel from being thrown.
    resume_->expires_at(asio::steady_timer::time_point::max());
    std::error_code resumed;
    co_await resume_->async_wait(asio::redirect_error(asio::use_awaitable, resumed));
}

void ReadGate::resume()
{
    resume_->cancel();
}

}  // namespace orrindel
