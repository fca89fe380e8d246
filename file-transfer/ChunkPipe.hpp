#pragma once

#include <VaultCore/Bytes.hpp>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace orrindel {

// The bounded hand-over between the reader and the writer of one transfer.
// One producer puts, one consumer takes, each awaiting its call before the
// next; close() may come from anywhere, any number of times. The two sides may
// run on different threads; a suspended caller resumes on its own executor.
//
// Unlike asio's experimental channels, closing keeps the buffered chunks:
// take() answers them, oldest first, and answers nothing only once the buffer
// is empty.
class ChunkPipe {
public:
    // Buffered chunks at which a put waits.
    static constexpr std::size_t capacity = 6;

    ChunkPipe() = default;
    ChunkPipe(const ChunkPipe&) = delete;
    ChunkPipe& operator=(const ChunkPipe&) = delete;
    // Releases a caller still waiting, as close() does.
    ~ChunkPipe();

    // True once the chunk is buffered or handed to the waiting take; false
    // when the pipe was closed first (the chunk is dropped). Waits while the
    // buffer holds `capacity` chunks.
    asio::awaitable<bool> put(Bytes chunk);
    // The next chunk in the order put; nothing once closed and drained. Waits
    // while the pipe is open and nothing is buffered or waiting to be put.
    asio::awaitable<std::optional<Bytes>> take();
    // Marks the pipe closed for good: a waiting take answers nothing, a
    // waiting put answers false.
    void close();

private:
    // A suspended put or take. Resuming posts to the caller's own executor,
    // never runs the caller inside the pipe.
    template <typename Value>
    class Waiter {
    public:
        Waiter() = default;
        template <typename Handler>
        explicit Waiter(Handler handler) : impl_(std::make_unique<Impl<Handler>>(std::move(handler)))
        {
        }
        explicit operator bool() const { return impl_ != nullptr; }
        void resume(Value value)
        {
            if (auto impl = std::move(impl_))
                impl->resume(std::move(value));
        }

    private:
        struct Base {
            virtual ~Base() = default;
            virtual void resume(Value value) = 0;
        };
        template <typename Handler>
        struct Impl final : Base {
            explicit Impl(Handler h)
                : handler(std::move(h)), work(asio::make_work_guard(asio::get_associated_executor(handler)))
            {
            }
            void resume(Value value) override
            {
                asio::post(work.get_executor(), [handler = std::move(handler), value = std::move(value)]() mutable {
                    std::move(handler)(std::move(value));
                });
                work.reset();
            }
            Handler handler;
            asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
        };
        std::unique_ptr<Base> impl_;
    };

    void startPut(Bytes chunk, Waiter<bool> putter);
    void startTake(Waiter<std::optional<Bytes>> taker);
    // Moves the waiting put's chunk into the buffer when there is room again;
    // answers that put's waiter for resumption outside the lock.
    Waiter<bool> admitWaitingPutterLocked();

    std::mutex mutex_;
    std::deque<Bytes> buffer_;
    bool closed_ = false;
    Waiter<std::optional<Bytes>> waitingTaker_;
    Waiter<bool> waitingPutter_;
    Bytes waitingChunk_;
};

inline asio::awaitable<bool> ChunkPipe::put(Bytes chunk)
{
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
        [this](auto handler, Bytes chunk) { startPut(std::move(chunk), Waiter<bool>(std::move(handler))); },
        asio::use_awaitable, std::move(chunk));
}

inline asio::awaitable<std::optional<Bytes>> ChunkPipe::take()
{
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<Bytes>)>(
        [this](auto handler) { startTake(Waiter<std::optional<Bytes>>(std::move(handler))); },
        asio::use_awaitable);
}

}  // namespace orrindel
