/*
 * Checks the two rules behind the auto-lock countdown: how the remaining time becomes whole
 * seconds, and when a new value is worth publishing.
 */
#include <app/shell/AutoLockCountdown.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace orrindel {
namespace {

using namespace AutoLockCountdown;

// 2.5 must give 3, where rounding halves to even would give 2. No time left to count stays absent
// rather than becoming 0.
TEST(AutoLockCountdownTest, RoundsHalvesUp) {
    EXPECT_EQ(wholeSeconds(IdleTimeout::Seconds(59.5)), 60);
    EXPECT_EQ(wholeSeconds(IdleTimeout::Seconds(59.4)), 59);
    EXPECT_EQ(wholeSeconds(IdleTimeout::Seconds(2.5)), 3);
    EXPECT_EQ(wholeSeconds(IdleTimeout::Seconds(0.0)), 0);
    EXPECT_EQ(wholeSeconds(std::nullopt), std::nullopt);
}

TEST(AutoLockCountdownTest, PublishesWhenTheBucketOrPresenceChanges) {
    struct Case {
        std::optional<int> current;
        std::optional<int> next;
        bool publish;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, false},
        {std::nullopt, 900, true},
        {900, std::nullopt, true},
        {150, 120, false},  // both two whole minutes
        {150, 119, true},
        {119, 61, false},
        {61, 60, true},  // from here every second counts
        {60, 59, true},
        {1, 0, true},
        {899, 900, true},
    };
    for (const Case& c : cases) {
        // In the message -1 stands for an absent value.
        EXPECT_EQ(shouldPublish(c.current, c.next), c.publish)
            << c.current.value_or(-1) << " -> " << c.next.value_or(-1);
    }
}

}  // namespace
}  // namespace orrindel
