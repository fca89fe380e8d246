/*
 * Passes a single answer from a sender to a waiting receiver. Both send() and wait() are called on
 * moved objects, since each end is used up by its one call. The tests cover the answer before and
 * after the wait begins, a sender that goes away without answering, and a wait that is cancelled
 * first.
 */
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/OneShot.hpp>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace orrindel {
namespace {

using namespace asio::experimental::awaitable_operators;

TEST(OneShotTest, TheAnswerReachesTheWaiterWhicheverComesFirst)
{
    {
        auto [sender, receiver] = makeOneShot<bool>();
        auto answer = std::move(receiver).wait(asio::use_future);
        // The sender moves into the thread, and the lambda is mutable because send() needs to move
        // it out again.
        std::thread user([sender = std::move(sender)]() mutable { std::move(sender).send(true); });
        user.join();
        EXPECT_TRUE(answer.get());
    }
    {
        auto [sender, receiver] = makeOneShot<int>();
        std::move(sender).send(5);
        EXPECT_EQ(std::move(receiver).wait(asio::use_future).get(), 5);
    }
}

TEST(OneShotTest, AnAnswererThatGoesAwayEndsTheWaitWithBrokenPipe)
{
    auto [sender, receiver] = makeOneShot<bool>();
    auto answer = std::move(receiver).wait(asio::use_future);
    { auto dropped = std::move(sender); }
    // The future rethrows the error that ended the wait; reaching FAIL() means an answer appeared
    // that nobody sent.
    try {
        answer.get();
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::broken_pipe));
    }
}

TEST(OneShotTest, ACancelledWaitEndsAndALateAnswerIsHarmless)
{
    EventLoopGroup group(1);
    auto [sender, receiver] = makeOneShot<bool>();
    auto raced = asio::co_spawn(
        asio::make_strand(group.executor()),
        [receiver = std::move(receiver)]() mutable -> asio::awaitable<std::size_t> {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
            auto answer = std::move(receiver).wait();
            auto elapsed = timer.async_wait(asio::use_awaitable);
            // An awaitable can only be moved, so the two named ones are passed on with std::move.
            // Index 1 is the timer.
            auto winner = co_await (std::move(answer) || std::move(elapsed));
            co_return winner.index();
        },
        asio::use_future);
    EXPECT_EQ(raced.get(), 1u);
    // The receiver is gone with its coroutine by now; sending must neither throw nor crash.
    std::move(sender).send(true);
}

}  // namespace
}  // namespace orrindel
