#include <app/platform/BackgroundQueue.hpp>

#include "AppTestSupport.hpp"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace orrindel {
namespace {

using namespace std::chrono_literals;

TEST(DetachedBackgroundQueueTest, RunsJobsInOrderAndAnswersOnTheGuiThread) {
    DetachedBackgroundQueue queue;
    QObject receiver;
    std::vector<int> answers;
    for (int i = 0; i < 3; ++i) {
        runInBackground(
            queue, &receiver, [i] { return i * 10; }, [&answers](int answer) { answers.push_back(answer); });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 5000));
    EXPECT_EQ(answers, (std::vector<int>{0, 10, 20}));
}

// A closed window does not wait for its work: the queue goes at once, the
// running job ends on its own thread, the jobs behind it never run, and no
// answer reaches the receiver that is gone.
TEST(DetachedBackgroundQueueTest, GoesAtOnceWithoutWaitingForItsRunningJob) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> startedPromise;
    auto started = startedPromise.get_future();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto laterRan = std::make_shared<std::atomic<bool>>(false);
    bool answered = false;
    {
        auto receiver = std::make_unique<QObject>();
        auto queue = std::make_unique<DetachedBackgroundQueue>();
        runInBackground(
            *queue, receiver.get(),
            [&startedPromise, released, finished] {
                startedPromise.set_value();
                released.wait();
                finished->store(true);
                return 1;
            },
            [&answered](int) { answered = true; });
        runInBackground(
            *queue, receiver.get(), [laterRan] { laterRan->store(true); return 2; }, [&answered](int) { answered = true; });
        ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
        receiver.reset();
        queue.reset();  // must not block: the job still waits for release
    }
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished->load(); }, 5000));
    test::settle();
    QTest::qWait(50);
    EXPECT_FALSE(laterRan->load());
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace orrindel
