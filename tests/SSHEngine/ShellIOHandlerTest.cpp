#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/FlowLimits.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/ShellIOHandler.hpp>
#include <tests/SSHEngine/support/LoggedInConnectionTest.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace orrindel {
namespace {

using ShellIOHandlerTest = testing::LoggedInConnectionTest;

// Holds a reader until the producer has paused: the buffer has reached the
// high-water mark, from which on the handler takes nothing more until it is
// down to the low one, or the output is complete. Call it while the
// producer runs: at the start, or with the buffer at or below the low mark.
void waitUntilProducerPauses(const AsyncStream<Bytes>& output, std::size_t highWater)
{
    while (output.bufferedWeight() < highWater && !output.finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(ShellIOHandlerTest, ASlowReaderGetsEveryByteInOrderWhileTheBufferStaysBounded)
{
    constexpr FlowLimits kLimits{1u << 20, 256u << 10};
    constexpr std::size_t kTotal = 64u << 20;
    // One line of 63 bytes repeated: every byte's value follows from its offset.
    const std::string line = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const auto source =
        testing::runOn(strand_, testing::openExec(connection_, "yes " + line + " | head -c " + std::to_string(kTotal), kLimits));

    std::size_t received = 0;
    std::size_t largestBlock = 0;
    std::size_t sinceLastPause = 0;
    bool inOrder = true;
    const std::string expectedLine = line + "\n";
    // The reader falls behind at once, and again once it has taken 8 MiB
    // more and caught up to the low mark: each time it waits until the
    // sender has run into the high-water mark.
    waitUntilProducerPauses(*source.output, kLimits.highWater);
    for (;;) {
        auto block = source.output->next(asio::use_future).get();
        if (!block) break;
        for (std::size_t i = 0; i < block->size() && inOrder; ++i) {
            inOrder = (*block)[i] == static_cast<std::uint8_t>(expectedLine[(received + i) % expectedLine.size()]);
        }
        received += block->size();
        largestBlock = std::max(largestBlock, block->size());
        sinceLastPause += block->size();
        if (sinceLastPause >= (8u << 20) && source.output->bufferedWeight() <= kLimits.lowWater) {
            waitUntilProducerPauses(*source.output, kLimits.highWater);
            sinceLastPause = 0;
        }
    }

    EXPECT_EQ(received, kTotal);
    EXPECT_TRUE(inOrder);
    EXPECT_GE(source.output->peakBufferedWeight(), kLimits.highWater);
    EXPECT_LE(source.output->peakBufferedWeight(), kLimits.highWater + largestBlock);
}

TEST_F(ShellIOHandlerTest, EmptyWritesAreHandedOnAndTheOutputEndsOnceWithTheChannel)
{
    const auto cat = testing::runOn(strand_, testing::openExec(connection_, "cat"));
    testing::onStrand(strand_, [&] {
        cat.channel->write(Bytes{});
        cat.channel->write(bytesOf("abc"));
        cat.channel->write(Bytes{});
        cat.channel->sendEof();
    });
    const Bytes output = testing::readStream(*cat.output);
    EXPECT_EQ(std::string(output.begin(), output.end()), "abc");
    EXPECT_TRUE(cat.output->finished());
    EXPECT_FALSE(cat.output->push(bytesOf("late")));
}

}  // namespace
}  // namespace orrindel
