#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <vector>

namespace orrindel {

// Every row of one table, awaited on the caller's executor; nothing when
// the read fails (a locked or damaged store), so that a screen can say so
// instead of showing an empty list as if it were the truth.
template <VaultEntityRecord R>
asio::awaitable<std::optional<std::vector<R>>> fetchAllRows(VaultDatabase database) {
    try {
        std::vector<R> rows = co_await database.repository<R>().fetchAll(asio::use_awaitable);
        co_return rows;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace orrindel
