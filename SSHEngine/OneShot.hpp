/*
 * Passes one value from a sender to a receiver through a mutex-guarded state that both share.
 * Value and waiter may arrive in either order, and the second to arrive triggers the completion.
 * Sending, dropping the sender and cancelling the wait each move the waiter out under the lock and
 * complete it after unlocking, so one wait completes at most once.
 */
#pragma once

#include <SSHEngine/detail/PendingCompletion.hpp>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace orrindel {

namespace detail {

// T must be default-constructible, because the error completions pass T{}.
template <class T>
class OneShotState : public std::enable_shared_from_this<OneShotState<T>> {
public:
    // The first settle wins; an empty value means the sender went away.
    void settle(std::optional<T> value)
    {
        std::unique_lock lock(mutex_);
        if (settled_) return;
        settled_ = true;
        value_ = std::move(value);
        // Without a waiter the value stays in value_ until startWait finds settled_ set.
        if (waiter_) complete(lock);
    }

    template <class Handler>
    void startWait(Handler handler)
    {
        // Fetched before the handler is moved into waiter_, after which it can no longer be asked
        // for its slot.
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        waiter_ = Waiter(std::move(handler));
        if (settled_) {
            complete(lock);
            return;
        }
        if (slot.is_connected()) {
            // The weak pointer keeps the cancellation slot from extending the life of the state; a
            // cancel that comes after the state is gone does nothing.
            slot.assign([weak = this->weak_from_this()](asio::cancellation_type) {
                if (auto self = weak.lock()) self->cancel();
            });
        }
    }

private:
    using Waiter = PendingCompletion<std::error_code, T>;

    // Expects the lock held and releases it before completing, so that nothing the completion runs
    // meets a locked mutex_.
    void complete(std::unique_lock<std::mutex>& lock)
    {
        auto waiter = std::move(waiter_);
        auto value = std::move(value_);
        lock.unlock();
        if (value) {
            waiter.complete(std::error_code{}, std::move(*value));
        } else {
            // T{} is only a filler. For an exception_ptr it is null, which
            // HostKeyDelegate::Outcome reads as trusted, so a waiter must check the error code
            // before the value.
            waiter.complete(std::make_error_code(std::errc::broken_pipe), T{});
        }
    }

    void cancel()
    {
        std::unique_lock lock(mutex_);
        // An empty waiter_ means that settle got there first and its result stands. After a cancel
        // settled_ stays false, so a later send still stores its value, though no one is waiting.
        if (!waiter_) return;
        auto waiter = std::move(waiter_);
        lock.unlock();
        waiter.complete(asio::error::operation_aborted, T{});
    }

    std::mutex mutex_;
    bool settled_ = false;
    std::optional<T> value_;
    Waiter waiter_;
};

}  // namespace detail

// The answering side of a one-shot completion: answering consumes it, so a
// question cannot be answered twice. Dropping it unanswered ends the wait
// with broken_pipe.
template <class T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept
    {
        if (this != &other) {
            // Settles the question held so far, so its waiter gets broken_pipe instead of waiting
            // on a sender that no longer exists.
            abandon();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;
    ~OneShotSender() { abandon(); }

    void send(T value) &&
    {
        // Moving state_ out leaves it null, so the destructor's abandon has nothing left to
        // settle.
        auto state = std::move(state_);
        if (state) state->settle(std::move(value));
    }

private:
    void abandon() noexcept
    {
        if (auto state = std::move(state_)) state->settle(std::nullopt);
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
};

// The waiting side: wait() completes with void(std::error_code, T) on the
// waiter's executor; the error is broken_pipe when the sender went away and
// operation_aborted when the wait is cancelled.
template <class T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

    template <class Token = asio::use_awaitable_t<>>
    auto wait(Token&& token = {}) &&
    {
        // The receiver gives up its reference here, so a receiver can be waited on once. The
        // sender settles the state before letting go of its own, which keeps the waiter from being
        // left without an answer.
        return asio::async_initiate<Token, void(std::error_code, T)>(
            [state = std::move(state_)](auto handler) { state->startWait(std::move(handler)); }, token);
    }

private:
    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> makeOneShot()
{
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace orrindel
