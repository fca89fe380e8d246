/*
 * Checks the two timestamp formatters and the ISO 8601 parser against fixed instants given in
 * milliseconds since the Unix epoch. The vault form keeps three fraction digits and the ISO form
 * drops them, so only whole seconds survive a round trip through the latter.
 */
#include <VaultCore/Timestamps.hpp>

#include <gtest/gtest.h>

#include <string>

namespace orrindel {
namespace {

using namespace std::chrono;

system_clock::time_point atMilliseconds(std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

TEST(TimestampsTest, FormatsUtc) {
    struct Case {
        std::int64_t ms;
        const char* vault;
        const char* iso;
    };
    // The row for -1 fixes the rounding direction: one millisecond before the epoch is
    // 23:59:59.999 of the day before. Cutting towards zero would give second 0 of 1970 instead.
    for (const Case& c : {
             Case{0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
             Case{1714555800123, "2024-05-01T09:30:00.123Z", "2024-05-01T09:30:00Z"},
             Case{1709251199999, "2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59Z"},
             Case{-1, "1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59Z"},
         }) {
        EXPECT_EQ(vaultTimestampText(atMilliseconds(c.ms)), c.vault);
        EXPECT_EQ(iso8601Text(atMilliseconds(c.ms)), c.iso);
    }
    // Sub-millisecond parts are cut, never rounded up into the next second.
    EXPECT_EQ(vaultTimestampText(atMilliseconds(999) + microseconds(999)), "1970-01-01T00:00:00.999Z");
}

TEST(TimestampsTest, ParsesInternetDateTimes) {
    struct Case {
        const char* text;
        std::int64_t ms;
    };
    // Offsets are subtracted to reach UTC: 11:30 at +02:00 and 04:00 at -05:30 are both 09:30Z. A
    // fraction may have fewer than three digits, so .5 means 500 milliseconds.
    for (const Case& c : {
             Case{"2024-05-01T09:30:00Z", 1714555800000},
             Case{"2024-05-01T09:30:00.123Z", 1714555800123},
             Case{"2024-05-01T09:30:00.5Z", 1714555800500},
             Case{"2024-05-01T11:30:00+02:00", 1714555800000},
             Case{"2024-05-01T04:00:00-05:30", 1714555800000},
             Case{"2024-02-29T00:00:00Z", 1709164800000},
             Case{"1969-12-31T23:59:59Z", -1000},
         }) {
        EXPECT_EQ(parseIso8601(c.text), atMilliseconds(c.ms)) << c.text;
    }
    // Cut to whole seconds first, because iso8601Text drops the fraction and the parsed value
    // could not equal an uncut time.
    const auto now = floor<seconds>(system_clock::now());
    EXPECT_EQ(parseIso8601(iso8601Text(now)), now);
}

TEST(TimestampsTest, RefusesOtherTexts) {
    // Covers missing parts, wrong separators and letter case, dates that do not exist such as 29
    // February 2023, fields out of range, and trailing text.
    for (const char* text : {
             "", "2024-05-01", "2024-05-01T09:30:00", "2024-05-01 09:30:00Z", "2024-05-01t09:30:00z",
             "2024-5-01T09:30:00Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-04-31T00:00:00Z",
             "2024-05-01T24:00:00Z", "2024-05-01T09:60:00Z", "2024-05-01T09:30:60Z", "2024-05-01T09:30:00.Z",
             "2024-05-01T09:30:00Z ", "2024-05-01T09:30:00+0200", "2024-05-01T09:30:00+24:00", "not a date",
         }) {
        EXPECT_EQ(parseIso8601(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace orrindel
