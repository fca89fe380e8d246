#pragma once

#include <SSHEngine/detail/PendingCompletion.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orrindel {

// A coroutine started on its own rather than as a child of the one that
// waits for it: it runs on `strand` until it ends, whether anyone waits or
// not, and keeps its result until result() takes it. Only cancel() reaches
// it, through its own cancellation signal, emitted on its strand.
template <class T>
class DetachedTask : public std::enable_shared_from_this<DetachedTask<T>> {
public:
    static std::shared_ptr<DetachedTask> start(asio::any_io_executor strand, asio::awaitable<T> work)
    {
        auto task = std::shared_ptr<DetachedTask>(new DetachedTask(strand));
        auto finished = [task](std::exception_ptr error, T value) { task->finish(std::move(error), std::move(value)); };
        asio::co_spawn(strand, std::move(work), asio::bind_cancellation_slot(task->signal_.slot(), std::move(finished)));
        return task;
    }

    DetachedTask(const DetachedTask&) = delete;
    DetachedTask& operator=(const DetachedTask&) = delete;

    // Callable from any thread; nothing happens once the task has ended.
    void cancel()
    {
        asio::post(strand_, [self = this->shared_from_this()] {
            {
                const std::lock_guard lock(self->mutex_);
                if (self->ended_) return;
            }
            self->signal_.emit(asio::cancellation_type::terminal);
        });
    }

    // Waits for the task's end and answers its result or throws its error;
    // call it once. With `forwardCancellation`, cancelling the waiting
    // coroutine cancels the task, and the wait ends when the task does.
    asio::awaitable<T> result(bool forwardCancellation = true)
    {
        auto self = this->shared_from_this();
        auto initiation = [self, forwardCancellation](auto handler) {
            if (forwardCancellation) {
                auto slot = asio::get_associated_cancellation_slot(handler);
                if (slot.is_connected()) slot.assign([self](asio::cancellation_type) { self->cancel(); });
            }
            Waiter waiter(std::move(handler));
            std::unique_lock lock(self->mutex_);
            if (!self->outcome_) {
                self->waiter_ = std::move(waiter);
                return;
            }
            Outcome outcome = std::move(*self->outcome_);
            self->outcome_.reset();
            lock.unlock();
            waiter.complete(std::move(outcome.error), std::move(outcome.value));
        };
        co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, T)>(
            std::move(initiation), asio::use_awaitable);
    }

private:
    using Waiter = detail::PendingCompletion<std::exception_ptr, T>;
    struct Outcome {
        std::exception_ptr error;
        T value;
    };

    explicit DetachedTask(asio::any_io_executor strand) : strand_(std::move(strand)) {}

    // Runs on the strand when the coroutine has ended.
    void finish(std::exception_ptr error, T value)
    {
        std::unique_lock lock(mutex_);
        ended_ = true;
        if (!waiter_) {
            outcome_.emplace(Outcome{std::move(error), std::move(value)});
            return;
        }
        Waiter waiter = std::move(waiter_);
        lock.unlock();
        waiter.complete(std::move(error), std::move(value));
    }

    asio::any_io_executor strand_;
    asio::cancellation_signal signal_;
    std::mutex mutex_;
    bool ended_ = false;
    std::optional<Outcome> outcome_;
    Waiter waiter_;
};

}  // namespace orrindel
