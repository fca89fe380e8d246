/*
 * Checks that the tunnel counters add up when two threads update them at once, and that tunnel
 * states compare by case and payload.
 */
#include <SSHEngine/TunnelState.hpp>
#include <SSHEngine/TunnelStats.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace orrindel {
namespace {

TEST(TunnelStatsTest, CountsFromTwoThreadsLoseNoUpdate)
{
    TunnelStats stats;
    EXPECT_EQ(stats.snapshot(), (TunnelCounters{0, 0, 0}));
    stats.addBytesUp(0);
    EXPECT_EQ(stats.snapshot(), (TunnelCounters{0, 0, 0}));

    const auto count = [&stats] {
        for (int i = 0; i < 100000; ++i) {
            stats.addBytesUp(10);
            stats.addBytesDown(3);
            if (i % 1000 == 0) stats.countConnection();
        }
    };
    std::thread first(count);
    std::thread second(count);
    first.join();
    second.join();

    // Counters are connections, bytes up, bytes down. Each thread counts a connection at i = 0,
    // 1000, up to 99000, so 100 each and 200 together; 200000 rounds give 2000000 bytes up and
    // 600000 down.
    EXPECT_EQ(stats.snapshot(), (TunnelCounters{200, 2000000, 600000}));
}

TEST(TunnelStatsTest, StatesAreEqualByCaseAndPayload)
{
    EXPECT_EQ(TunnelState::active(0, 0, 0), TunnelState::active(0, 0, 0));
    EXPECT_NE(TunnelState::active(0, 0, 0), TunnelState::active(1, 0, 0));
    EXPECT_NE(TunnelState::failed("a"), TunnelState::failed("b"));
    EXPECT_NE(TunnelState::inactive(), TunnelState::starting());
    EXPECT_EQ(TunnelState::failed("a").message(), "a");
}

}  // namespace
}  // namespace orrindel
