/*
 * Races two threads for the shared event loop group and checks that both get the same two-thread
 * instance.
 */
#include <SSHEngine/SSHEngine.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace orrindel {
namespace {

TEST(SSHEngineTest, TheSharedGroupIsOneGroupOfTwoThreadsWhoeverAsksFirst)
{
    EventLoopGroup* first = nullptr;
    EventLoopGroup* second = nullptr;
    std::thread a([&] { first = &SSHEngine::sharedGroup(); });
    std::thread b([&] { second = &SSHEngine::sharedGroup(); });
    // Both joins must come before the pointers are read, since the threads write them
    // unsynchronised.
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, &SSHEngine::sharedGroup());
    EXPECT_EQ(first->threadCount(), 2u);
    EXPECT_EQ(SSHEngine::version, "0.0.0-m0");
}

}  // namespace
}  // namespace orrindel
