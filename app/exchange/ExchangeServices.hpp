#pragma once

#include <app/platform/BackgroundQueue.hpp>
#include <app/platform/FilePicker.hpp>

#include <asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace orrindel {

// What the export and import sheets work through: the file dialogs, the
// thread their file reads, key derivations and plans run on, and the clock
// their timestamps and file names come from.
struct ExchangeServices {
    std::shared_ptr<FilePicker> picker;
    std::shared_ptr<BackgroundQueue> background;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// The toolkit's file dialogs and a worker thread of the sheets' own.
ExchangeServices defaultExchangeServices();

// Exchange files, as the file dialogs offer them.
PickedFileType exchangeFileType();

// How one exchange operation ended: its value, or what it threw.
template <class T>
struct ExchangeOutcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

// The failure's own description ("open /x: No such file or directory").
QString failureDescription(const std::exception_ptr& failure);

// An operation that answers nothing, as one that answers a placeholder.
asio::awaitable<std::monostate> withoutResult(asio::awaitable<void> operation);

namespace detail {

// Runs operation to its end in an event loop of its own on the calling
// thread; what it threw, if anything.
std::exception_ptr runToEnd(asio::awaitable<void> operation);

template <class T>
asio::awaitable<void> keepingResult(asio::awaitable<T> operation, std::shared_ptr<ExchangeOutcome<T>> outcome) {
    T value = co_await std::move(operation);
    outcome->value.emplace(std::move(value));
}

}  // namespace detail

// Runs one operation of the backup facade to its end on the background
// queue, in an event loop of its own there, so that its file reads, Argon2id
// and planning never hold up the GUI thread; start makes the operation there
// (it must hold copies of everything, never the sheet). done gets the outcome
// on the GUI thread, always — also when the sheet that started the work has
// gone: done checks that itself.
template <class T, class Start, class Done>
void runExchangeOperation(BackgroundQueue& queue, Start start, Done done) {
    queue.post([start = std::move(start), done = std::move(done)] {
        auto outcome = std::make_shared<ExchangeOutcome<T>>();
        outcome->failure = detail::runToEnd(detail::keepingResult<T>(start(), outcome));
        postToGuiThread([done, outcome] { done(std::move(*outcome)); });
    });
}

}  // namespace orrindel
