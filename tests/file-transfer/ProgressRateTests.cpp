#include <file-transfer/ProgressRate.hpp>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orrindel
