/*
 * Checks equality of session states: the case counts first, then the exact text of a closed
 * state's reason.
 */
#include <SSHEngine/SessionState.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

TEST(SessionStateTest, ClosedReasonsCompareLiterallyAndAbsentDiffersFromEmpty)
{
    EXPECT_EQ(SessionState::closed(), SessionState::closed());
    // No reason and an empty reason are different values, so code that fills in "" changes the
    // state.
    EXPECT_NE(SessionState::closed(), SessionState::closed(""));
    EXPECT_EQ(SessionState::closed("connection lost"), SessionState::closed("connection lost"));
    EXPECT_NE(SessionState::closed("connection lost"), SessionState::closed("connect failed"));
    EXPECT_NE(SessionState::closed("connection lost"), SessionState::connected());
    EXPECT_EQ(SessionState::verifyingHostKey(), SessionState::verifyingHostKey());
    EXPECT_NE(SessionState::connecting(), SessionState::authenticating());
}

}  // namespace
}  // namespace orrindel
