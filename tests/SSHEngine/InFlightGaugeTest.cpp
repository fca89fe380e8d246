#include <SSHEngine/InFlightGauge.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace orrindel {
namespace {

using namespace std::chrono_literals;
using Clock = InFlightGauge::Clock;

constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kFloor = 2 * kMiB;
constexpr std::size_t kCeiling = 16 * kMiB;

TEST(InFlightBytesForTest, FourTimesWhatOneRoundTripCarriesWithinTheBounds)
{
    const struct {
        const char* name;
        std::chrono::nanoseconds roundTrip;
        double bytesPerSecond;
        std::size_t expected;
    } cases[] = {
        {"loopback keeps the floor", 500us, 400e6, kFloor},
        {"50 ms at 40 MB/s", 50ms, 40e6, 8'000'000},
        {"20 ms at 30 MB/s", 20ms, 30e6, 2'400'000},
        {"20 ms at 100 MB/s", 20ms, 100e6, 8'000'000},
        {"a fast long line stops at the ceiling", 100ms, 1e9, kCeiling},
        {"no round trip yet", 0ns, 1e9, kFloor},
        {"nothing delivered", 50ms, 0, kFloor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inFlightBytesFor(c.roundTrip, c.bytesPerSecond, kFloor, kCeiling), c.expected) << c.name;
    }
    // A ceiling below the floor gives way to it.
    EXPECT_EQ(inFlightBytesFor(100ms, 1e9, kFloor, kMiB), kFloor);
}

// A flow whose bytes in flight hold it down delivers `target` per round
// trip, here with replies waiting as long again behind the flow's own bytes:
// every span of two round trips doubles the target, until the ceiling; a
// slower span later does not shrink it.
TEST(InFlightGaugeTest, DoublesWhileTheBytesInFlightHoldTheRateDownAndNeverShrinks)
{
    InFlightGauge gauge(kFloor, kCeiling);
    auto now = Clock::time_point{} + 1s;
    gauge.roundTrip(80ms);
    gauge.roundTrip(50ms);  // the shortest counts
    gauge.roundTrip(70ms);
    gauge.delivered(kFloor, now);
    std::vector<std::size_t> targets;
    for (int roundTrip = 0; roundTrip < 10; ++roundTrip) {
        now += 100ms;
        const std::size_t before = gauge.target();
        gauge.delivered(before, now);
        if (gauge.target() != before) targets.push_back(gauge.target());
    }
    EXPECT_EQ(targets, (std::vector<std::size_t>{2 * kFloor, 4 * kFloor, kCeiling}));

    now += 1s;
    gauge.delivered(1, now);
    EXPECT_EQ(gauge.target(), kCeiling);
}

TEST(InFlightGaugeTest, MeasuresNothingBeforeARoundTripOrWithinTwoOfThem)
{
    InFlightGauge gauge(kFloor, kCeiling);
    auto now = Clock::time_point{} + 1s;
    // No round trip sampled: a flood changes nothing.
    for (int i = 0; i < 100; ++i) gauge.delivered(kCeiling, now += 10ms);
    EXPECT_EQ(gauge.target(), kFloor);

    // 40 ms round trips: a span of 80 ms at least; a burst within it is not
    // taken for the rate.
    InFlightGauge sampled(kFloor, kCeiling);
    sampled.roundTrip(40ms);
    sampled.delivered(0, now);
    sampled.delivered(2 * kCeiling, now + 1ms);
    sampled.delivered(0, now + 79ms);
    EXPECT_EQ(sampled.target(), kFloor);
    // 32 MiB over 80 ms carries 16 MiB per 40 ms: four times that is capped.
    sampled.delivered(0, now + 80ms);
    EXPECT_EQ(sampled.target(), kCeiling);
}

}  // namespace
}  // namespace orrindel
