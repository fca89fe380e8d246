/*
 * Exercises a stream that one side pushes into and another reads, by waiting in next(), by taking
 * what is there with tryNext(), or through a sink that is called with the elements. The tests
 * mostly wait on futures from the test thread and use an EventLoopGroup where a coroutine has to
 * read. They check that order is kept, that finish() ends the stream once and for good, and that
 * buffered bytes are measured for a producer that wants to hold back.
 */
#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/EventLoopGroup.hpp>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>
#include <vector>

namespace orrindel {
namespace {

using namespace asio::experimental::awaitable_operators;

std::vector<int> drain(AsyncStream<int>& stream)
{
    // An empty optional is the end of the stream and stops the loop. The stream must be finished
    // before or while this runs, or get() blocks for good.
    std::vector<int> seen;
    while (auto value = stream.next(asio::use_future).get()) seen.push_back(*value);
    return seen;
}

TEST(AsyncStreamTest, ALateReaderSeesEverythingAndPushesAfterFinishAreDropped)
{
    auto stream = AsyncStream<int>::create();
    EXPECT_TRUE(stream->push(1));
    EXPECT_TRUE(stream->push(2));
    stream->finish();
    // A second finish() must change nothing: the two elements buffered before it can still be
    // read.
    stream->finish();
    EXPECT_FALSE(stream->push(3));
    EXPECT_EQ(drain(*stream), (std::vector<int>{1, 2}));
    EXPECT_FALSE(stream->next(asio::use_future).get().has_value());
}

TEST(AsyncStreamTest, ACoroutineReadsInOrderWhatAnotherThreadPushes)
{
    EventLoopGroup group(2);
    auto stream = AsyncStream<int>::create();
    auto reading = asio::co_spawn(
        asio::make_strand(group.executor()),
        [stream]() -> asio::awaitable<std::vector<int>> {
            std::vector<int> seen;
            while (auto value = co_await stream->next()) seen.push_back(*value);
            co_return seen;
        },
        asio::use_future);
    std::thread producer([stream] {
        for (int i = 0; i < 10000; ++i) stream->push(i);
        stream->finish();
    });
    producer.join();
    const auto seen = reading.get();
    ASSERT_EQ(seen.size(), 10000u);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(AsyncStreamTest, ASinkGetsTheBufferedElementsThenTheLiveOnesThenOneEnd)
{
    auto stream = AsyncStream<int>::create();
    stream->push(1);
    std::vector<int> seen;
    int ends = 0;
    stream->setSink([&](std::optional<int> value) {
        if (value) {
            seen.push_back(*value);
        } else {
            ++ends;
        }
    });
    stream->push(2);
    stream->finish();
    // Neither this late push nor the second finish() may reach the sink, so seen stays at two
    // elements and ends at one.
    stream->push(3);
    stream->finish();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(ends, 1);
}

TEST(AsyncStreamTest, BufferedBytesAreMeasuredAndAProducerHearsWhenTheyFallToItsMark)
{
    auto stream = AsyncStream<Bytes>::create();
    stream->push(Bytes(300));
    stream->push(Bytes(500));
    EXPECT_EQ(stream->bufferedWeight(), 800u);

    int calls = 0;
    // 800 bytes are waiting, above the mark of 400. The first read leaves 500 and the second
    // leaves 0, so only the second may trigger the call.
    stream->notifyWhenBelow(400, [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    stream->next(asio::use_future).get();
    EXPECT_EQ(calls, 0);  // 500 still waiting
    stream->next(asio::use_future).get();
    EXPECT_EQ(calls, 1);
    stream->notifyWhenBelow(400, [&] { ++calls; });
    EXPECT_EQ(calls, 2);  // already below: at once
    EXPECT_EQ(stream->peakBufferedWeight(), 800u);
}

TEST(AsyncStreamTest, WhatIsBufferedCanBeTakenAtOnceInOrderAndTheProducerStillHearsItsMark)
{
    auto stream = AsyncStream<Bytes>::create();
    EXPECT_FALSE(stream->tryNext());
    stream->push(Bytes(300, 1));
    stream->push(Bytes(500, 2));
    int calls = 0;
    stream->notifyWhenBelow(400, [&] { ++calls; });

    const auto first = stream->tryNext();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Bytes(300, 1));
    EXPECT_EQ(calls, 0);  // 500 still waiting
    const auto second = stream->tryNext();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, Bytes(500, 2));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(stream->bufferedWeight(), 0u);

    // Nothing buffered: nothing at once, and the end still comes through next().
    stream->finish();
    EXPECT_FALSE(stream->tryNext());
    EXPECT_FALSE(stream->next(asio::use_future).get());
}

TEST(AsyncStreamTest, ACancelledWaitLosesNoElement)
{
    EventLoopGroup group(1);
    auto stream = AsyncStream<int>::create();
    auto strand = asio::make_strand(group.executor());
    auto raced = asio::co_spawn(
        strand,
        [stream]() -> asio::awaitable<bool> {
            // Nothing has been pushed, so the timer ends the race, and index 1 is the second
            // operand of ||. The losing next() is cancelled.
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
            auto winner = co_await (stream->next() || timer.async_wait(asio::use_awaitable));
            co_return winner.index() == 1;
        },
        asio::use_future);
    EXPECT_TRUE(raced.get());
    // If the cancelled wait were still registered it would swallow this element, and the next()
    // below would block.
    stream->push(7);
    EXPECT_EQ(stream->next(asio::use_future).get(), 7);
}

}  // namespace
}  // namespace orrindel
