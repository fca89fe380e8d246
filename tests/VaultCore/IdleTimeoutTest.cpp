/*
 * Checks the idle arithmetic with time points passed in by hand, so no test sleeps or reads a
 * clock. Expiry and remaining time are both worked out from the last activity and an optional
 * interval.
 */
#include <VaultCore/IdleTimeout.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

using namespace std::chrono_literals;
using Seconds = IdleTimeout::Seconds;

const BootClock::time_point start = BootClock::time_point(1000h);

TEST(IdleTimeoutTest, ExpiresOnReachingTheInterval) {
    const IdleTimeout timeout{Seconds(900), start};
    EXPECT_TRUE(timeout.isExpired(start + 900s));
    EXPECT_EQ(timeout.remaining(start + 900s), Seconds(0));

    // Half a second is left at 899.5 s, so the remaining time has to keep fractions.
    EXPECT_FALSE(timeout.isExpired(start + 899500ms));
    EXPECT_EQ(timeout.remaining(start + 899500ms), Seconds(0.5));

    EXPECT_TRUE(timeout.isExpired(start + 5000s));
    // Remaining time stops at zero instead of going to -4100 s.
    EXPECT_EQ(timeout.remaining(start + 5000s), Seconds(0));
}

TEST(IdleTimeoutTest, NoIntervalNeverExpires) {
    const IdleTimeout timeout{std::nullopt, start};
    EXPECT_FALSE(timeout.isExpired(start + 100000h));
    // Without an interval there is no remaining time at all, since zero would read as expired.
    EXPECT_EQ(timeout.remaining(start + 100000h), std::nullopt);
}

TEST(IdleTimeoutTest, NowBeforeLastActivityIsNotExpired) {
    const IdleTimeout timeout{Seconds(900), start};
    EXPECT_FALSE(timeout.isExpired(start - 10s));
    // Elapsed time is -10 s here, and 900 + 10 gives 910, so the result may exceed the interval.
    EXPECT_EQ(timeout.remaining(start - 10s), Seconds(910));
}

TEST(IdleTimeoutTest, RecordedActivityRestartsTheCount) {
    IdleTimeout timeout{Seconds(60), start};
    timeout.recordActivity(start + 50s);
    EXPECT_EQ(timeout.lastActivity, start + 50s);
    EXPECT_FALSE(timeout.isExpired(start + 100s));
    EXPECT_EQ(timeout.remaining(start + 100s), Seconds(10));

    EXPECT_EQ(timeout, (IdleTimeout{Seconds(60), start + 50s}));
    EXPECT_NE(timeout, (IdleTimeout{std::nullopt, start + 50s}));
}

}  // namespace
}  // namespace orrindel
