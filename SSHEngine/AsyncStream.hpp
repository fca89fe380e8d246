#pragma once

#include <SSHEngine/detail/PendingCompletion.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace orrindel {

// How much one element counts towards a stream's buffered size: bytes for
// byte blocks, one for anything else.
template <class T>
struct StreamWeight {
    static std::size_t of(const T&) noexcept { return 1; }
};
template <>
struct StreamWeight<Bytes> {
    static std::size_t of(const Bytes& bytes) noexcept { return bytes.size(); }
};

// A stream of values from any thread to one consumer. It buffers from
// construction, so a late reader sees every element; a push after finish()
// is dropped. The consumer either awaits next() or installs a callback sink.
// The buffered size is observable and a producer can ask to be told when it
// falls to a mark: that is how producers apply back-pressure instead of
// letting the buffer grow without bound.
template <class T>
class AsyncStream : public std::enable_shared_from_this<AsyncStream<T>> {
public:
    using Sink = std::function<void(std::optional<T>)>;

    static std::shared_ptr<AsyncStream> create() { return std::shared_ptr<AsyncStream>(new AsyncStream()); }

private:
    // The end-of-stream answer. Kept out of line: g++ 12, seeing an empty
    // optional moved through the posted completion, warns that the vector it
    // does not hold "may be used uninitialized".
    [[gnu::noinline]] static std::optional<T> noElement() { return std::nullopt; }

public:

    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;

    ~AsyncStream()
    {
        if (waiter_) waiter_.complete(std::error_code{}, noElement());
    }

    // False when the stream has finished: the value is dropped.
    bool push(T value)
    {
        std::unique_lock lock(mutex_);
        if (finished_) return false;
        weight_ += StreamWeight<T>::of(value);
        peakWeight_ = std::max(peakWeight_, weight_);
        queue_.push_back(std::move(value));
        deliver(lock);
        return true;
    }

    // Ends the stream after the elements already pushed; idempotent.
    void finish()
    {
        std::unique_lock lock(mutex_);
        if (finished_) return;
        finished_ = true;
        auto watcher = takeWatcher();
        deliver(lock);
        if (lock.owns_lock()) lock.unlock();
        if (watcher) watcher();
    }

    bool finished() const
    {
        std::lock_guard lock(mutex_);
        return finished_;
    }

    // The next element, or nothing once the stream has finished and is empty.
    // Signature void(std::error_code, std::optional<T>); the error is
    // operation_aborted when the wait is cancelled, already_started when
    // another wait is pending.
    template <class Token = asio::use_awaitable_t<>>
    auto next(Token&& token = {})
    {
        return asio::async_initiate<Token, void(std::error_code, std::optional<T>)>(
            [self = this->shared_from_this()](auto handler) { self->startNext(std::move(handler)); }, token);
    }

    // The next buffered element at once, or nothing when none is buffered (a
    // finished stream answers its end through next()). For a consumer that,
    // having awaited one element, takes what else is already waiting in the
    // same turn. Never together with a pending next() or a sink.
    std::optional<T> tryNext()
    {
        std::unique_lock lock(mutex_);
        if (queue_.empty() || waiter_ || sink_) return std::nullopt;
        std::optional<T> value(pop());
        auto watcher = takeWatcher();
        lock.unlock();
        if (watcher) watcher();
        return value;
    }

    // Hands every element (the buffered ones first) to `sink` on the pushing
    // thread, then nothing once when the stream ends. Install it once, and
    // never together with next(). Elements stay in order as long as pushes
    // come from one thread or strand at a time.
    void setSink(Sink sink)
    {
        std::unique_lock lock(mutex_);
        sink_ = std::move(sink);
        deliver(lock);
    }

    // Sum of the weights of the elements pushed and not yet taken.
    std::size_t bufferedWeight() const
    {
        std::lock_guard lock(mutex_);
        return weight_;
    }

    // The largest bufferedWeight() ever reached.
    std::size_t peakBufferedWeight() const
    {
        std::lock_guard lock(mutex_);
        return peakWeight_;
    }

    // Calls `callback` once, on the consuming thread (or at once on this one),
    // as soon as the buffered weight is at most `mark` or the stream has
    // finished. A new request replaces an earlier one that has not fired.
    void notifyWhenBelow(std::size_t mark, std::function<void()> callback)
    {
        std::unique_lock lock(mutex_);
        if (weight_ <= mark || finished_) {
            lock.unlock();
            callback();
            return;
        }
        watchMark_ = mark;
        watcher_ = std::move(callback);
    }

private:
    using Waiter = detail::PendingCompletion<std::error_code, std::optional<T>>;

    AsyncStream() = default;

    T pop()
    {
        T value = std::move(queue_.front());
        queue_.pop_front();
        weight_ -= StreamWeight<T>::of(value);
        return value;
    }

    std::function<void()> takeWatcher()
    {
        if (watcher_ && (weight_ <= watchMark_ || finished_)) return std::exchange(watcher_, nullptr);
        return nullptr;
    }

    // Moves what can be moved to the consumer; may release the lock.
    void deliver(std::unique_lock<std::mutex>& lock)
    {
        if (waiter_) {
            if (!queue_.empty()) {
                auto value = pop();
                auto waiter = std::move(waiter_);
                auto watcher = takeWatcher();
                lock.unlock();
                waiter.complete(std::error_code{}, std::move(value));
                if (watcher) watcher();
            } else if (finished_) {
                auto waiter = std::move(waiter_);
                lock.unlock();
                waiter.complete(std::error_code{}, noElement());
            }
            return;
        }
        if (!sink_ || delivering_) return;
        delivering_ = true;
        for (;;) {
            if (!queue_.empty()) {
                auto value = pop();
                auto watcher = takeWatcher();
                lock.unlock();
                sink_(std::move(value));
                if (watcher) watcher();
                lock.lock();
                continue;
            }
            if (finished_ && !endDelivered_) {
                endDelivered_ = true;
                lock.unlock();
                sink_(std::nullopt);
                lock.lock();
                continue;
            }
            break;
        }
        delivering_ = false;
    }

    template <class Handler>
    void startNext(Handler handler)
    {
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (waiter_ || sink_) {
            lock.unlock();
            Waiter(std::move(handler)).complete(asio::error::already_started, noElement());
            return;
        }
        waiter_ = Waiter(std::move(handler));
        const std::uint64_t ticket = ++waitTicket_;
        if (slot.is_connected()) {
            slot.assign([weak = this->weak_from_this(), ticket](asio::cancellation_type) {
                if (auto self = weak.lock()) self->cancelWait(ticket);
            });
        }
        deliver(lock);
    }

    void cancelWait(std::uint64_t ticket)
    {
        std::unique_lock lock(mutex_);
        if (!waiter_ || ticket != waitTicket_) return;
        auto waiter = std::move(waiter_);
        lock.unlock();
        waiter.complete(asio::error::operation_aborted, noElement());
    }

    mutable std::mutex mutex_;
    std::deque<T> queue_;
    std::size_t weight_ = 0;
    std::size_t peakWeight_ = 0;
    bool finished_ = false;
    bool endDelivered_ = false;
    bool delivering_ = false;
    Waiter waiter_;
    std::uint64_t waitTicket_ = 0;
    Sink sink_;
    std::size_t watchMark_ = 0;
    std::function<void()> watcher_;
};

}  // namespace orrindel
