/*
 * Pins down the text of byte counts in the default style and in the binary style, with table rows
 * placed on both sides of each rounding step. A failed row reports its count.
 */
#include <file-transfer/ByteCountFormat.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace orrindel {
namespace {

TEST(ByteCountFormat, WritesCountsByTheFixedRules)
{
    struct Case {
        std::uint64_t count;
        const char* text;
    };
    // KB is written whole, MB with up to one decimal and larger units with up to two, without
    // trailing zeros. Halves round up, and rounding can change the unit: 999'500 would be 1000 KB
    // and so becomes 1 MB. The largest unsigned count reads like the largest signed one.
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {512, "512 bytes"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {262'144, "262 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'000'000, "1 MB"},
        {1'200'000, "1.2 MB"},
        {1'250'000, "1.3 MB"},
        {75'712'000, "75.7 MB"},
        {999'950'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {2'500'000'000, "2.5 GB"},
        {1'000'000'000'000, "1 TB"},
        {1'500'000'000'000'000, "1.5 PB"},
        {1'005'000'000'000'000'000, "1.01 EB"},
        {static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "9.22 EB"},
        {std::numeric_limits<std::uint64_t>::max(), "9.22 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatByteCount(c.count), c.text) << c.count;
}

TEST(ByteCountFormat, TheBinaryStyleCountsTenTwentyFourBytesToTheKilobyte)
{
    struct Case {
        std::uint64_t count;
        const char* text;
    };
    // The step to MB again comes at the rounded value: 1'048'064 is 1023.5 KB, which rounds to
    // 1024 and is written as 1 MB. The last row gives 8 EB, which is 2^63 bytes, not 2^64.
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1'000, "1000 bytes"},
        {1'023, "1023 bytes"},
        {1'024, "1 KB"},
        {1'535, "1 KB"},
        {1'536, "2 KB"},
        {1'024'000, "1000 KB"},
        {1'048'063, "1023 KB"},
        {1'048'064, "1 MB"},
        {1'048'576, "1 MB"},
        {1'572'864, "1.5 MB"},
        {1'073'741'824, "1 GB"},
        {5'368'709'120, "5 GB"},
        {1'099'511'627'776, "1 TB"},
        {std::numeric_limits<std::uint64_t>::max(), "8 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatByteCount(c.count, CountStyle::binary), c.text) << c.count;
}

}  // namespace
}  // namespace orrindel
