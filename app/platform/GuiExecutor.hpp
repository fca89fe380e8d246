#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

namespace orrindel {

namespace detail {

// One piece of work travelling to the GUI thread, type-erased so that
// move-only handlers (asio's coroutine continuations) can make the trip.
struct GuiWork {
    virtual ~GuiWork() = default;
    virtual void run() = 0;
};

template <class F>
struct GuiWorkOf final : GuiWork {
    explicit GuiWorkOf(F f) : fn(std::move(f)) {}
    void run() override { fn(); }
    F fn;
};

// Queues work for the GUI thread. Work whose owner is gone by the time it
// would run is destroyed there instead of run; without an application
// object the work is destroyed at once.
void postGuiWork(std::unique_ptr<GuiWork> work, bool guarded, QPointer<QObject> owner);

}  // namespace detail

// An asio executor whose work runs on the Qt GUI thread, always on a later
// turn of its event loop, never inside the caller. Coroutines spawned on it
// (spawnOnGui) run on the GUI thread, and whatever they co_await with
// asio::use_awaitable — a database queue, a session on the event-loop
// group — resumes them there.
//
// A guarded executor belongs to a QObject: once that object is destroyed,
// nothing more runs through it, so a coroutine owned by a closed window ends
// at its next resumption (its frame is destroyed, its locals released, on
// the GUI thread) and never touches the window again.
//
// Timers of asio need an io_context; on the GUI thread wait with guiDelay.
class GuiExecutor {
public:
    GuiExecutor() noexcept = default;
    explicit GuiExecutor(QObject* owner) noexcept : owner_(owner), guarded_(true) {}

    asio::execution_context& query(asio::execution::context_t) const noexcept;

    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }

    GuiExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <class F>
    void execute(F&& f) const {
        using Work = detail::GuiWorkOf<std::decay_t<F>>;
        detail::postGuiWork(std::make_unique<Work>(std::forward<F>(f)), guarded_, owner_);
    }

    friend bool operator==(const GuiExecutor& a, const GuiExecutor& b) noexcept {
        return a.guarded_ == b.guarded_ && a.owner_.data() == b.owner_.data();
    }
    friend bool operator!=(const GuiExecutor& a, const GuiExecutor& b) noexcept { return !(a == b); }

    // True while the owner of a guarded executor exists; always true for an
    // unguarded one. Read it on the GUI thread.
    bool ownerAlive() const noexcept { return !guarded_ || !owner_.isNull(); }

private:
    QPointer<QObject> owner_;
    bool guarded_ = false;
};

// Runs `work` as a coroutine on the GUI thread, starting on a later turn of
// the event loop. With an owner it ends at its first resumption after the
// owner is destroyed. Exceptions that escape it are dropped: a coroutine
// reports its own failures to the user. Call on the GUI thread.
void spawnOnGui(QObject* owner, asio::awaitable<void> work);
void spawnOnGui(asio::awaitable<void> work);

// Resumes the calling GUI coroutine after `delay`, on the GUI thread.
asio::awaitable<void> guiDelay(std::chrono::milliseconds delay);

}  // namespace orrindel
