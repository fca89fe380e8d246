/*
 * Follows one port's entry in the registry from absent through registered and replaced to removed.
 */
#include <SSHEngine/RemoteForwardRegistry.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

TEST(RemoteForwardRegistryTest, EntriesAreKeyedByPortAndShareTheirCountersUntilReplacedOrRemoved)
{
    RemoteForwardRegistry registry;
    EXPECT_FALSE(registry.lookup(8080));

    const auto first = registry.registerForward(8080, "db.internal", 5432);
    // Counting goes through the returned pointer, and lookup() must see it: one connection, 10
    // bytes up and none down give {1, 10, 0}.
    first->countConnection();
    first->addBytesUp(10);
    const auto found = registry.lookup(8080);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->host, "db.internal");
    EXPECT_EQ(found->port, 5432);
    // The entry holds the same counters object, not a copy.
    EXPECT_EQ(found->stats, first);
    EXPECT_EQ(found->stats->snapshot(), (TunnelCounters{1, 10, 0}));

    // A second forward on the same port starts from zero; the old counters
    // are no longer reachable.
    const auto second = registry.registerForward(8080, "web.internal", 80);
    EXPECT_NE(second, first);
    EXPECT_EQ(registry.lookup(8080)->host, "web.internal");
    EXPECT_EQ(registry.lookup(8080)->stats->snapshot(), TunnelCounters{});

    // Removing a port that was never registered must leave the other entries alone.
    registry.remove(9090);
    EXPECT_TRUE(registry.lookup(8080));
    registry.remove(8080);
    EXPECT_FALSE(registry.lookup(8080));
}

}  // namespace
}  // namespace orrindel
