#pragma once

#include <asio/awaitable.hpp>

namespace orrindel {

// Throws asio::system_error(asio::error::operation_aborted) when the calling
// coroutine has been cancelled. The chunk streams check here between chunks.
asio::awaitable<void> throwIfCancelled();

}  // namespace orrindel
