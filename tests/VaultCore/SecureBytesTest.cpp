/*
 * Checks how SecureBytes is built, compared and moved, and that the process stops with a message
 * when libsodium cannot be initialised or cannot allocate. The ordinary tests look at contents,
 * counts and the raw pointer, while the death tests run the failing step in a child process.
 */
#include <VaultCore/SecureBytes.hpp>
#include <VaultCore/detail/Sodium.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace orrindel {
namespace {

TEST(SecureBytesTest, ConstructionFromCountIsZeroedAndFromBytesIsACopy) {
    const SecureBytes zeros(5);
    EXPECT_EQ(zeros.count(), 5u);
    EXPECT_EQ(zeros.bytes(), Bytes(5, 0));

    Bytes source{1, 2, 3};
    const SecureBytes copy(source);
    // Changing the source afterwards would show up in the copy if the two shared memory.
    source[0] = 9;
    EXPECT_EQ(copy.bytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(copy.withUnsafeBytes([](ByteView view) { return view.size(); }), 3u);
}

TEST(SecureBytesTest, EqualityComparesCountsAndContents) {
    EXPECT_TRUE(SecureBytes(std::size_t{0}) == SecureBytes(std::size_t{0}));
    EXPECT_TRUE(SecureBytes(Bytes{1, 2, 3}) == SecureBytes(Bytes{1, 2, 3}));
    EXPECT_FALSE(SecureBytes(Bytes{1, 2, 3}) == SecureBytes(Bytes{1, 2, 4}));
    // A prefix is not equal.
    EXPECT_FALSE(SecureBytes(Bytes{1, 2}) == SecureBytes(Bytes{1, 2, 3}));
    // A single zero byte is still not equal to an empty value, so the count matters even when the
    // contents are all zero.
    EXPECT_FALSE(SecureBytes(std::size_t{0}) == SecureBytes(Bytes{0}));
}

TEST(SecureBytesTest, MoveTransfersOwnership) {
    SecureBytes first(Bytes{7, 8});
    const std::uint8_t* memory = first.ptr();
    SecureBytes second(std::move(first));
    EXPECT_EQ(second.ptr(), memory);
    EXPECT_EQ(second.bytes(), (Bytes{7, 8}));
    EXPECT_EQ(first.count(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_EQ(first.ptr(), nullptr);

    SecureBytes third(Bytes{1});
    // The target already holds a buffer here, unlike in the move construction above.
    third = std::move(second);
    EXPECT_EQ(third.bytes(), (Bytes{7, 8}));
}

TEST(SecureBytesDeathTest, FailedAllocationStopsWithItsSize) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_DEATH(SecureBytes{huge}, "sodium_malloc\\(" + std::to_string(huge) + "\\) failed");
}

int failingSodiumInit() { return -1; }

TEST(SecureBytesDeathTest, FailedLibraryInitialisationStops) {
    // The threadsafe style runs the test binary anew for the child, so library state left by
    // earlier tests is not carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The seam is set inside the child only, before anything there has used
    // the library.
    EXPECT_DEATH(
        {
            detail::setSodiumInitForTesting(&failingSodiumInit);
            SecureBytes key(std::size_t{32});
        },
        "sodium_init failed");
}

}  // namespace
}  // namespace orrindel
