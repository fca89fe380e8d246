#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

namespace orrindel {

// The threads that make the local disk's blocking calls, so that none of them
// holds up an event-loop thread. Created on first use and never destroyed.
asio::thread_pool& diskIoPool();

// Runs `work` on the disk pool; the calling coroutine resumes on its own
// executor with the result, or with the exception `work` threw. The result
// type must be default-constructible. Pass a named lambda (std::move(work)),
// never one written inside the co_await expression: g++ 12 destroys such a
// temporary twice.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work&>> onDiskIo(Work work)
{
    using Result = std::invoke_result_t<Work&>;
    return asio::co_spawn(
        diskIoPool(),
        [work = std::move(work)]() mutable -> asio::awaitable<Result> { co_return work(); },
        asio::use_awaitable);
}

}  // namespace orrindel
