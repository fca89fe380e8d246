#pragma once

#include <app/platform/GuiExecutor.hpp>

#include <asio/awaitable.hpp>

#include <QEventLoop>
#include <QObject>

#include <exception>
#include <utility>

namespace orrindel::bench {

inline asio::awaitable<void> thenQuit(asio::awaitable<void> work, QEventLoop* loop, std::exception_ptr* failure) {
    try {
        co_await std::move(work);
    } catch (...) {
        *failure = std::current_exception();
    }
    loop->quit();
}

// Runs `work` on the Qt thread and spins the event loop until it ends;
// rethrows what it threw.
inline void runOnGui(QObject* owner, asio::awaitable<void> work) {
    QEventLoop loop;
    std::exception_ptr failure;
    spawnOnGui(owner, thenQuit(std::move(work), &loop, &failure));
    loop.exec();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace orrindel::bench
