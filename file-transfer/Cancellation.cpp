/*
 * Reads the awaiting coroutine's cancellation state and throws if it holds any type of
 * cancellation, so long loops can stop early.
 */
#include <file-transfer/Cancellation.hpp>

#include <asio/error.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>

namespace orrindel {

asio::awaitable<void> throwIfCancelled()
{
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw asio::system_error(asio::error::operation_aborted);
}

}  // namespace orrindel
