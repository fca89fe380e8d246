#include <file-transfer/ProgressRate.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orrindel {
namespace {

using namespace std::chrono_literals;

TEST(ProgressRate, PublishesAtMostEveryFifthOfASecondWithASmoothedRate)
{
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    ProgressSample sample{0, start, 0, 100};

    // Within 0.2 s only the count grows.
    EXPECT_FALSE(countProgress(sample, 1000, start + 100ms, 0));
    EXPECT_EQ(sample.bytes, 1000u);
    EXPECT_EQ(sample.transferred(), 1100u);

    // The first publication shows the plain rate of the stretch.
    auto rate = countProgress(sample, 1000, start + 200ms, 0);
    ASSERT_TRUE(rate);
    EXPECT_DOUBLE_EQ(*rate, 10'000);
    EXPECT_EQ(sample.lastFlush, start + 200ms);
    EXPECT_EQ(sample.lastFlushBytes, 2000u);

    // Later ones blend 0.4 of the new stretch with 0.6 of the published rate.
    rate = countProgress(sample, 4000, start + 600ms, 10'000);
    ASSERT_TRUE(rate);
    EXPECT_DOUBLE_EQ(*rate, 0.4 * 10'000 + 0.6 * 10'000);
    rate = countProgress(sample, 6000, start + 800ms, 10'000);
    ASSERT_TRUE(rate);
    EXPECT_DOUBLE_EQ(*rate, 0.4 * 30'000 + 0.6 * 10'000);
}

TEST(ProgressRate, AJobThatReceivesNothingShowsItsRateFallToZero)
{
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    constexpr std::uint64_t chunk = 262'144;
    struct Case {
        const char* label;
        double flowRate;
        double published;
        std::chrono::milliseconds silence;
        std::optional<double> shown;
    };
    const std::vector<Case> cases{
        // A fast copy whose server went silent: a chunk takes 1.3 ms.
        {"no silence", 200e6, 200e6, 0ms, std::nullopt},
        {"within one chunk's time", 200e6, 200e6, 1ms, std::nullopt},
        {"one second", 200e6, 200e6, 1s, chunk / 1.0},
        {"two seconds", 200e6, chunk / 1.0, 2s, chunk / 2.0},
        {"a rate already lower stands", 200e6, 100'000, 2s, std::nullopt},
        {"past the stall limit", 200e6, chunk / 2.0, 3002ms, 0.0},
        {"long after", 200e6, 200e6, 25s, 0.0},
        // A slow link: a chunk takes 5.2 s, and the gap between two is no stall.
        {"slow link between chunks", 50'000, 50'000, 5s, std::nullopt},
        {"slow link, a chunk late", 50'000, 50'000, 6s, chunk / 6.0},
        {"slow link, stalled", 50'000, 50'000, 8300ms, 0.0},
        {"nothing shown", 200e6, 0, 25s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ProgressSample sample{0, start, 0, 0, start, chunk, c.flowRate};
        const auto shown = idleRate(sample, start + c.silence, c.published);
        ASSERT_EQ(shown.has_value(), c.shown.has_value());
        if (shown) {
            EXPECT_DOUBLE_EQ(*shown, *c.shown);
        }
    }
}

TEST(ProgressRate, ArrivalsAreNotedAndAStalledJobRecoversWithThePlainRate)
{
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    ProgressSample sample{0, start, 0, 0, start};
    EXPECT_FALSE(countProgress(sample, 1000, start + 100ms, 0));
    EXPECT_EQ(sample.lastArrival, start + 100ms);
    EXPECT_EQ(sample.lastChunkBytes, 1000u);
    EXPECT_EQ(sample.flowRate, 0);
    ASSERT_TRUE(countProgress(sample, 1000, start + 200ms, 0));
    EXPECT_DOUBLE_EQ(sample.flowRate, 10'000);

    // A count of nothing leaves the arrival where it was.
    EXPECT_FALSE(countProgress(sample, 0, start + 300ms, 10'000));
    EXPECT_EQ(sample.lastArrival, start + 200ms);

    // Shown as 0 after the stall, the rate starts again from the plain rate.
    ASSERT_EQ(idleRate(sample, start + 10s, 10'000), 0.0);
    const auto rate = countProgress(sample, 2000, start + 11s, 0);
    ASSERT_TRUE(rate);
    EXPECT_DOUBLE_EQ(*rate, 2000 / 10.8);
}

}  // namespace
}  // namespace orrindel
