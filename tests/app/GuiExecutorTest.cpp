/*
 * Checks that coroutines spawned with spawnOnGui start on a later turn of the event loop, come
 * back to the GUI thread after each await, and end without running on once their owner is gone.
 * The coroutines write what they see into a plain struct or variable in the test, which spins the
 * GUI event loop until the awaited value shows up. Those variables must outlive the coroutine, as
 * it holds only raw pointers to them.
 */
#include <app/platform/GuiExecutor.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <vault-store/DatabaseQueue.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace orrindel {
namespace {

using namespace std::chrono_literals;

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs the GUI event loop until `done` holds or five seconds pass.
bool spinUntil(const std::function<bool()>& done) {
    // processEvents waits at most 10 ms per turn, so the condition is asked again soon even when
    // no event arrives.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met during the last turn still counts.
    return done();
}

// Sets its flag when destroyed: shows a coroutine frame's locals were released.
struct DestroyFlag {
    bool* destroyed;
    bool* destroyedOnGui;
    ~DestroyFlag() {
        *destroyed = true;
        *destroyedOnGui = onGuiThread();
    }
};

// The coroutines take what they touch as parameters: a lambda's captures
// would die with the temporary lambda before the coroutine resumes.

struct Trace {
    bool started = false;
    bool afterTimerOnGui = false;
    bool afterDatabaseOnGui = false;
    int answer = 0;
};

asio::awaitable<void> timerThenDatabase(Trace* trace, EventLoopGroup* group, std::shared_ptr<DatabaseQueue> queue) {
    trace->started = true;
    // The timer runs on the group's context, whose threads are not the GUI thread. Without a hop
    // back, the check after the await would see one of those threads.
    asio::steady_timer timer(group->context(), 5ms);
    co_await timer.async_wait(asio::use_awaitable);
    trace->afterTimerOnGui = onGuiThread();
    const int answer = co_await queue->asyncRead([](Connection&) { return 42; }, asio::use_awaitable);
    trace->afterDatabaseOnGui = onGuiThread();
    // Written last, since the test waits for this value: once it is 42, both thread checks have
    // been recorded.
    trace->answer = answer;
}

TEST(GuiExecutorTest, StartsOnALaterTurnAndResumesOnTheGuiThreadAfterOtherThreadsAnswer) {
    EventLoopGroup group(2);
    fixtures::TempDir folder;
    auto queue = DatabaseQueue::open(folder.path() / "plain.db");

    Trace trace;
    spawnOnGui(timerThenDatabase(&trace, &group, queue));
    EXPECT_FALSE(trace.started) << "spawning must not run the coroutine inside the caller";
    ASSERT_TRUE(spinUntil([&] { return trace.answer == 42; }));
    EXPECT_TRUE(trace.afterTimerOnGui);
    EXPECT_TRUE(trace.afterDatabaseOnGui);
}

struct GuardTrace {
    bool waiting = false;
    bool reachedAfterAwait = false;
    bool destroyed = false;
    bool destroyedOnGui = false;
};

// The shared pointer sits in the coroutine frame and keeps the timer alive for as long as the wait
// can last.
asio::awaitable<void> waitOnTimer(GuardTrace* trace, std::shared_ptr<asio::steady_timer> timer) {
    DestroyFlag flag{&trace->destroyed, &trace->destroyedOnGui};
    trace->waiting = true;
    co_await timer->async_wait(asio::use_awaitable);
    trace->reachedAfterAwait = true;
}

TEST(GuiExecutorTest, ACoroutineWhoseOwnerIsGoneEndsAtItsNextResumptionOnTheGuiThread) {
    EventLoopGroup group(1);
    auto owner = std::make_unique<QObject>();
    GuardTrace trace;
    spawnOnGui(owner.get(), waitOnTimer(&trace, std::make_shared<asio::steady_timer>(group.context(), 50ms)));
    // The owner may go only once the coroutine is suspended on the timer; otherwise the test would
    // cover a coroutine that never started.
    ASSERT_TRUE(spinUntil([&] { return trace.waiting; }));
    owner.reset();
    // The timer expires after the owner's death. That resumption must destroy the frame, and with
    // it the flag, instead of running the next line.
    ASSERT_TRUE(spinUntil([&] { return trace.destroyed; }));
    EXPECT_FALSE(trace.reachedAfterAwait);
    EXPECT_TRUE(trace.destroyedOnGui);
}

asio::awaitable<void> threeSteps(int* steps) {
    ++*steps;
    co_await guiDelay(1ms);
    ++*steps;
    co_await guiDelay(1ms);
    ++*steps;
}

TEST(GuiExecutorTest, AnOwnedCoroutineRunsToTheEndWhileItsOwnerLives) {
    QObject owner;
    int steps = 0;
    spawnOnGui(&owner, threeSteps(&steps));
    EXPECT_TRUE(spinUntil([&] { return steps == 3; }));
}

asio::awaitable<void> delayed(std::chrono::milliseconds delay, QElapsedTimer* clock, qint64* elapsed) {
    co_await guiDelay(delay);
    *elapsed = clock->elapsed();
}

TEST(GuiExecutorTest, DelayWaitsAtLeastItsTime) {
    QElapsedTimer clock;
    // Marks "not yet written", because 0 would be a possible reading.
    qint64 elapsed = -1;
    // Started before the spawn, so the reading covers the whole delay and can't fall short of it
    // by the time the start took.
    clock.start();
    spawnOnGui(delayed(40ms, &clock, &elapsed));
    ASSERT_TRUE(spinUntil([&] { return elapsed >= 0; }));
    EXPECT_GE(elapsed, 40);
}

}  // namespace
}  // namespace orrindel
