#include <file-transfer/ChunkPipe.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace orrindel {
namespace {

Bytes chunkNumbered(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 24)};
}

std::uint32_t numberOf(const Bytes& chunk)
{
    return chunk[0] | chunk[1] << 8 | chunk[2] << 16 | static_cast<std::uint32_t>(chunk[3]) << 24;
}

// Drives puts and takes one at a time on one thread, so that a test can see
// which calls have answered and which wait.
class PipeDriver {
public:
    // Starts a put of chunk `n`; its answer lands in the returned slot.
    std::shared_ptr<std::optional<bool>> put(std::uint32_t n)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        asio::co_spawn(context_, [this, n, answer]() -> asio::awaitable<void> {
            *answer = co_await pipe.put(chunkNumbered(n));
        }, asio::detached);
        settle();
        return answer;
    }

    // Starts a take; the slot holds the number taken, or -1 for nothing.
    std::shared_ptr<std::optional<long>> take()
    {
        auto answer = std::make_shared<std::optional<long>>();
        asio::co_spawn(context_, [this, answer]() -> asio::awaitable<void> {
            auto chunk = co_await pipe.take();
            *answer = chunk ? static_cast<long>(numberOf(*chunk)) : -1;
        }, asio::detached);
        settle();
        return answer;
    }

    void close()
    {
        pipe.close();
        settle();
    }

    // Runs everything that can run until the waiting calls are all that is left.
    void settle()
    {
        context_.restart();
        context_.poll();
    }

private:
    // Declared first so that it outlives the pipe, whose end resumes
    // whoever still waits on this context.
    asio::io_context context_;

public:
    ChunkPipe pipe;
};

TEST(ChunkPipe, SixPutsAnswerAtOnceTheSeventhWaitsForATake)
{
    PipeDriver driver;
    for (std::uint32_t n = 1; n <= 6; ++n)
        EXPECT_EQ(*driver.put(n), std::optional<bool>(true)) << n;
    const auto seventh = driver.put(7);
    EXPECT_FALSE(seventh->has_value());

    EXPECT_EQ(*driver.take(), std::optional<long>(1));
    EXPECT_EQ(*seventh, std::optional<bool>(true));
    // Its chunk became the sixth in the buffer: the buffer is full again.
    EXPECT_FALSE(driver.put(8)->has_value());

    for (long n = 2; n <= 8; ++n)
        EXPECT_EQ(*driver.take(), std::optional<long>(n));
}

TEST(ChunkPipe, AWaitingTakeReceivesTheNextPutDirectly)
{
    PipeDriver driver;
    const auto taken = driver.take();
    EXPECT_FALSE(taken->has_value());

    EXPECT_EQ(*driver.put(1), std::optional<bool>(true));
    EXPECT_EQ(*taken, std::optional<long>(1));
    // The chunk bypassed the buffer: six more fit before a put waits.
    for (std::uint32_t n = 2; n <= 7; ++n)
        EXPECT_EQ(*driver.put(n), std::optional<bool>(true)) << n;
    EXPECT_FALSE(driver.put(8)->has_value());
}

TEST(ChunkPipe, CloseReleasesAWaitingTakeWithNothing)
{
    PipeDriver driver;
    const auto taken = driver.take();
    EXPECT_FALSE(taken->has_value());
    driver.close();
    EXPECT_EQ(*taken, std::optional<long>(-1));
}

TEST(ChunkPipe, CloseRefusesTheWaitingPutButKeepsTheBufferTakeable)
{
    PipeDriver driver;
    for (std::uint32_t n = 1; n <= 6; ++n)
        driver.put(n);
    const auto waiting = driver.put(7);
    driver.close();
    EXPECT_EQ(*waiting, std::optional<bool>(false));

    for (long n = 1; n <= 6; ++n)
        EXPECT_EQ(*driver.take(), std::optional<long>(n));
    EXPECT_EQ(*driver.take(), std::optional<long>(-1));
    EXPECT_EQ(*driver.take(), std::optional<long>(-1));
}

TEST(ChunkPipe, APutAfterCloseIsRefusedAndChangesNothing)
{
    PipeDriver driver;
    driver.put(1);
    driver.close();
    EXPECT_EQ(*driver.put(2), std::optional<bool>(false));
    driver.close();
    EXPECT_EQ(*driver.take(), std::optional<long>(1));
    EXPECT_EQ(*driver.take(), std::optional<long>(-1));
}

// A producer and a consumer on threads of their own, as a transfer's reader
// and writer run: every chunk arrives once, in order, whether it went through
// the buffer or straight to a waiting take.
TEST(ChunkPipe, CarriesEveryChunkInOrderBetweenTwoThreads)
{
    constexpr std::uint32_t count = 20'000;
    asio::io_context producerContext;
    asio::io_context consumerContext;
    ChunkPipe pipe;

    std::uint32_t accepted = 0;
    asio::co_spawn(producerContext, [&]() -> asio::awaitable<void> {
        for (std::uint32_t n = 0; n < count; ++n) {
            if (co_await pipe.put(chunkNumbered(n)))
                ++accepted;
        }
        pipe.close();
    }, asio::detached);

    std::vector<std::uint32_t> received;
    asio::co_spawn(consumerContext, [&]() -> asio::awaitable<void> {
        while (auto chunk = co_await pipe.take())
            received.push_back(numberOf(*chunk));
    }, asio::detached);

    std::thread producer([&] { producerContext.run(); });
    std::thread consumer([&] { consumerContext.run(); });
    producer.join();
    consumer.join();

    EXPECT_EQ(accepted, count);
    ASSERT_EQ(received.size(), count);
    for (std::uint32_t n = 0; n < count; ++n)
        ASSERT_EQ(received[n], n);
}

// The writer side stopping early (a failed write closes the pipe) must stop
// the reader too rather than leave it waiting for room.
TEST(ChunkPipe, AConsumerThatClosesEarlyStopsAProducerOnAnotherThread)
{
    asio::io_context producerContext;
    asio::io_context consumerContext;
    ChunkPipe pipe;

    std::uint32_t accepted = 0;
    bool refused = false;
    asio::co_spawn(producerContext, [&]() -> asio::awaitable<void> {
        for (std::uint32_t n = 0;; ++n) {
            if (!co_await pipe.put(chunkNumbered(n))) {
                refused = true;
                co_return;
            }
            ++accepted;
        }
    }, asio::detached);

    std::vector<std::uint32_t> received;
    asio::co_spawn(consumerContext, [&]() -> asio::awaitable<void> {
        while (received.size() < 1'000) {
            auto chunk = co_await pipe.take();
            received.push_back(numberOf(*chunk));
        }
        pipe.close();
        while (auto chunk = co_await pipe.take())
            received.push_back(numberOf(*chunk));
    }, asio::detached);

    std::thread producer([&] { producerContext.run(); });
    std::thread consumer([&] { consumerContext.run(); });
    producer.join();
    consumer.join();

    EXPECT_TRUE(refused);
    // Every accepted chunk is taken, in order; nothing refused is.
    ASSERT_EQ(received.size(), accepted);
    for (std::uint32_t n = 0; n < accepted; ++n)
        ASSERT_EQ(received[n], n);
}

}  // namespace
}  // namespace orrindel
