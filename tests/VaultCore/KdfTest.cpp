/*
 * Tests password-based key derivation, the limits on a stored cost, and the calibration that picks
 * a memory size. Derivations run at or near the smallest accepted cost to stay quick. Calibration
 * never derives here: a callback replays scripted durations and records the sizes it was asked to
 * time.
 */
#include <VaultCore/Kdf.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace orrindel {
namespace {

const Bytes salt(16, 0x5a);
const Bytes password = bytesOf("correct horse");

TEST(KdfTest, DeriveIsDeterministicAndDependsOnEveryInput) {
    const auto a = Kdf::derive(password, salt, 1, 8192, 32);
    const auto b = Kdf::derive(password, salt, 1, 8192, 32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->count(), 32u);
    EXPECT_TRUE(*a == *b);

    const auto otherPassword = Kdf::derive(bytesOf("correct horsf"), salt, 1, 8192, 32);
    const auto otherSalt = Kdf::derive(password, Bytes(16, 0x5b), 1, 8192, 32);
    const auto otherOps = Kdf::derive(password, salt, 2, 8192, 32);
    const auto otherMemory = Kdf::derive(password, salt, 1, 16384, 32);
    // An initializer list copies its elements, so it holds pointers to the results. That is why
    // two dereferences are needed, first the pointer and then the optional.
    for (const auto* other : {&otherPassword, &otherSalt, &otherOps, &otherMemory}) {
        ASSERT_TRUE(*other);
        EXPECT_FALSE(**other == *a);
    }
}

TEST(KdfTest, OutOfRangeInputsAnswerNothing) {
    struct Case {
        const char* what;
        std::size_t saltLength;
        std::int64_t ops;
        std::int64_t memory;
        std::int64_t length;
    };
    // Each row spoils one argument and leaves the others valid, so a refusal can only come from
    // the one it names. The huge values need a range check before any narrowing: 2^32 cut to 32
    // bits would become 0.
    for (const Case& c : {
             Case{"15-byte salt", 15, 1, 8192, 32},
             Case{"17-byte salt", 17, 1, 8192, 32},
             Case{"memory below minimum", 16, 1, 8191, 32},
             Case{"negative memory", 16, 1, -8192, 32},
             Case{"operations 0", 16, 0, 8192, 32},
             Case{"operations 2^32", 16, std::int64_t{1} << 32, 8192, 32},
             Case{"negative operations", 16, -1, 8192, 32},
             Case{"output below 16", 16, 1, 8192, 15},
             Case{"negative output", 16, 1, 8192, -32},
             Case{"absurd output", 16, 1, 8192, std::numeric_limits<std::int64_t>::max()},
             Case{"absurd memory", 16, 1, std::numeric_limits<std::int64_t>::max(), 32},
         }) {
        EXPECT_EQ(Kdf::derive(password, Bytes(c.saltLength, 1), c.ops, c.memory, c.length), std::nullopt) << c.what;
    }
}

TEST(KdfTest, StoredCostBounds) {
    // Memory is counted in KiB here but in bytes by derive, so 8 here is the 8192 above. Both ends
    // of each range are accepted: 1 to 16 iterations and 8 to 1048576 KiB.
    EXPECT_TRUE(Kdf::storedCostWithinBounds(1, 8));
    EXPECT_TRUE(Kdf::storedCostWithinBounds(16, 1048576));
    EXPECT_TRUE(Kdf::storedCostWithinBounds(Kdf::iterations, Kdf::largestMemKiB));
    EXPECT_FALSE(Kdf::storedCostWithinBounds(0, 65536));
    EXPECT_FALSE(Kdf::storedCostWithinBounds(17, 65536));
    EXPECT_FALSE(Kdf::storedCostWithinBounds(3, 7));
    EXPECT_FALSE(Kdf::storedCostWithinBounds(3, 1048577));
    EXPECT_FALSE(Kdf::storedCostWithinBounds(-3, -65536));
}

// Each scripted answer is the duration of the next derivation in ms, or
// nothing for a derivation that failed.
struct CalibrationCase {
    const char* what;
    // The length matters as well: it is the exact number of derivations calibration may ask for.
    std::vector<std::optional<double>> timings;
    std::int64_t expected;
};

TEST(KdfTest, CalibrationPicksTheFirstCostThatReachesTheTarget) {
    for (const CalibrationCase& c : {
             CalibrationCase{"64 MiB reaches the target exactly", {250.0}, 65536},
             CalibrationCase{"64 MiB slower than the target", {900.0}, 65536},
             CalibrationCase{"128 MiB reaches it", {120.0, 250.0}, 131072},
             CalibrationCase{"every size faster", {10.0, 20.0, 40.0}, 262144},
             CalibrationCase{"256 MiB slower", {10.0, 20.0, 4000.0}, 262144},
             CalibrationCase{"64 MiB cannot be allocated", {std::nullopt}, 65536},
             CalibrationCase{"128 MiB cannot be allocated", {10.0, std::nullopt}, 65536},
             CalibrationCase{"256 MiB cannot be allocated", {10.0, 20.0, std::nullopt}, 131072},
         }) {
        std::vector<std::int64_t> asked;
        const auto chosen = Kdf::calibrate(250.0, [&](std::int64_t memKiB) {
            asked.push_back(memKiB);
            // Once the script runs out, the answer is far slower than the target. An extra request
            // therefore ends the calibration and shows up in the count below.
            return asked.size() <= c.timings.size() ? c.timings[asked.size() - 1] : std::optional<double>(1e9);
        });
        // With 120 and 250 ms, 65536 misses the target, 131072 meets it and is chosen. With 10 ms
        // and then a failure, the choice falls back to 65536, the last size that worked. If the
        // first size fails, 65536 is still the answer.
        EXPECT_EQ(chosen, c.expected) << c.what;
        EXPECT_EQ(asked.size(), c.timings.size()) << c.what;
        const std::vector<std::int64_t> ladder{65536, 131072, 262144};
        EXPECT_TRUE(std::equal(asked.begin(), asked.end(), ladder.begin())) << c.what;
    }
}

}  // namespace
}  // namespace orrindel
