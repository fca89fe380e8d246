#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace orrindel::testing {

// Runs `task` to its end on a fresh io_context in the calling thread and
// answers its result, or rethrows what it threw.
template <typename T>
T runTask(asio::awaitable<T> task)
{
    asio::io_context context;
    auto result = asio::co_spawn(context, std::move(task), asio::use_future);
    context.run();
    return result.get();
}

}  // namespace orrindel::testing
