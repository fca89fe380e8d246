/*
 * Supplies the default dialogs and background queue, and the plumbing that turns a coroutine into
 * a plain outcome: runToEnd drives it on a private event loop and reports how it ended, and
 * failureDescription later puts that into words.
 */
#include <app/exchange/ExchangeServices.hpp>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <stdexcept>

namespace orrindel {

ExchangeServices defaultExchangeServices() {
    ExchangeServices services;
    services.picker = std::make_shared<DialogFilePicker>();
    services.background = std::make_shared<ThreadBackgroundQueue>();
    return services;
}

PickedFileType exchangeFileType() { return {QStringLiteral("Orrindel files"), QStringLiteral("orrindel")}; }

QString failureDescription(const std::exception_ptr& failure) {
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

asio::awaitable<std::monostate> withoutResult(asio::awaitable<void> operation) {
    co_await std::move(operation);
    co_return std::monostate{};
}

namespace detail {

std::exception_ptr runToEnd(asio::awaitable<void> operation) {
    // Preset to an error, so a loop that runs out of work before the coroutine completes counts as
    // a failure; the completion handler overwrites it, with null on success.
    auto failure = std::make_shared<std::exception_ptr>(
        std::make_exception_ptr(std::runtime_error("the operation did not finish")));
    asio::io_context io;
    asio::co_spawn(io, std::move(operation), [failure](std::exception_ptr thrown) { *failure = thrown; });
    io.run();
    return *failure;
}

}  // namespace detail

}  // namespace orrindel
