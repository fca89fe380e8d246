/*
 * Exercises TunnelManager through its two views of a rule: the state that can be queried by id,
 * and the stream of state updates. The tests start and stop rules, then take the expected number
 * of updates and compare them in order. Taking from the stream blocks, so counts must match what
 * the manager yields; stopAll ends the stream, after which the remainder can be read to its end.
 * The last test races a start against stopAll and accepts each valid outcome.
 */
#include <SSHEngine/forwarding/TunnelManager.hpp>

#include <tests/SSHEngine/forwarding/ForwardingTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>

#include <gtest/gtest.h>

#include <asio/use_future.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace orrindel {
namespace {

using Update = TunnelManager::StateUpdate;
using Kind = TunnelManager::Kind;

// True when a listening socket can be bound to 127.0.0.1:port now.
bool portIsFree(std::uint16_t port)
{
    // If no socket can be made, fd is -1, the bind fails and the port counts as not free.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

class TunnelManagerTest : public testing::ForwardingTest {
protected:
    void SetUp() override
    {
        testing::ForwardingTest::SetUp();
        manager_ = TunnelManager::create(group_);
    }

    // Returns when the start has settled. A rule that cannot start is reported as a failed state
    // and not as an exception, so callers check the state or the stream.
    void start(const TunnelManager::Rule& rule) { await(manager_->start(rule, connection_)); }

    // The elements yielded so far (the stream must hold at least `count`).
    std::vector<Update> take(std::size_t count)
    {
        std::vector<Update> updates;
        while (updates.size() < count) {
            // Blocks until an update arrives or the stream ends. Asking for more updates than will
            // come hangs the test unless stopAll has ended the stream.
            auto next = manager_->stateUpdates()->next(asio::use_future).get();
            if (!next) break;
            updates.push_back(std::move(*next));
        }
        return updates;
    }

    // Everything until the stream ends.
    std::vector<Update> rest() { return take(SIZE_MAX); }

    // The default bind port 0 lets the system choose, so several rules can run side by side; the
    // default target port is merely valid, for tests that send no traffic.
    static TunnelManager::Rule localRule(std::string id, std::int64_t bindPort = 0, std::int64_t targetPort = 80)
    {
        return {std::move(id), Kind::local, "127.0.0.1", bindPort, "127.0.0.1", targetPort};
    }

    std::shared_ptr<TunnelManager> manager_;
};

TEST_F(TunnelManagerTest, AStartYieldsStartingThenActiveAndARepeatedStartChangesNothing)
{
    testing::LoopbackServer echo(testing::echoUntilEof);
    const auto rule = localRule("web", 0, echo.port());
    EXPECT_EQ(manager_->state("web"), TunnelState::inactive());
    start(rule);
    start(rule);
    // The repeated start must add no updates. Taking two would not reveal a third, but the next
    // take expects inactive at once and would meet it.
    EXPECT_EQ(take(2), (std::vector<Update>{{"web", TunnelState::starting()}, {"web", TunnelState::active(0, 0, 0)}}));
    EXPECT_EQ(manager_->state("web"), TunnelState::active(0, 0, 0));
    ASSERT_TRUE(manager_->boundPort("web"));
    EXPECT_EQ(manager_->activeCount(), 1);

    const int client = testing::connectLoopback(*manager_->boundPort("web"));
    EXPECT_EQ(testing::roundTrip(client, "hello"), "hello");
    ::close(client);
    // The connection stays counted after its client has closed; stopping the rule is what resets
    // the counters.
    EXPECT_EQ(manager_->counters("web").connections, 1);

    await(manager_->stop("web"));
    EXPECT_EQ(take(1), (std::vector<Update>{{"web", TunnelState::inactive()}}));
    EXPECT_FALSE(manager_->boundPort("web"));
    EXPECT_EQ(manager_->counters("web"), TunnelCounters{});
    EXPECT_EQ(manager_->activeCount(), 0);
    // Nothing is left in the stream, so no update went unexpected.
    EXPECT_EQ(manager_->stateUpdates()->bufferedWeight(), 0u);
}

TEST_F(TunnelManagerTest, FailedStartsReportWhyAndStopLeavesThemFailed)
{
    // Keeps its port occupied for the whole test, so the first case fails in the bind.
    testing::LoopbackServer taken([](int) {});
    struct Case {
        TunnelManager::Rule rule;
        std::string message;
    };
    const std::vector<Case> cases{
        {localRule("taken", taken.port()), "Address already in use"},
        {localRule("bind port", 65536), "port out of range"},
        {localRule("negative bind port", -1), "port out of range"},
        {localRule("target port", 0, 0), "port out of range"},
        {localRule("big target port", 0, 65536), "port out of range"},
    };
    for (const auto& testCase : cases) {
        start(testCase.rule);
        const auto& id = testCase.rule.id;
        EXPECT_EQ(take(2), (std::vector<Update>{{id, TunnelState::starting()}, {id, TunnelState::failed(testCase.message)}}));
        // Stopping a failed rule must keep the failure and its message and yield no inactive
        // update. An extra update would show up in the next case's take or in the final buffer
        // check.
        await(manager_->stop(id));
        EXPECT_EQ(manager_->state(id), TunnelState::failed(testCase.message));
        EXPECT_EQ(manager_->counters(id), TunnelCounters{});
        EXPECT_FALSE(manager_->boundPort(id));
    }
    EXPECT_EQ(manager_->activeCount(), 0);
    EXPECT_EQ(manager_->stateUpdates()->bufferedWeight(), 0u);
}

TEST_F(TunnelManagerTest, StopAllYieldsInactiveForRunningRulesOnlyThenEndsTheStream)
{
    testing::LoopbackServer taken([](int) {});
    start(localRule("one"));
    // A dynamic rule's target port is not used, so it is not checked.
    start({"socks", Kind::dynamic, "127.0.0.1", 0, "", 0});
    start(localRule("taken", taken.port()));
    // Discards two updates for each of the three starts: starting, then active for \"one\" and
    // \"socks\" or failed for \"taken\".
    take(6);
    EXPECT_EQ(manager_->activeCount(), 2);
    await(manager_->stop("one"));
    EXPECT_EQ(take(1), (std::vector<Update>{{"one", TunnelState::inactive()}}));
    EXPECT_EQ(manager_->activeCount(), 1);
    // A stopped id can be started again, and stopAll must then stop this second run.
    start(localRule("one"));
    take(2);

    await(manager_->stopAll());

    auto updates = rest();
    // The order in which stopAll stops the rules is not part of the test, so the updates are
    // sorted by id before the comparison.
    std::sort(updates.begin(), updates.end(), [](const Update& a, const Update& b) { return a.first < b.first; });
    EXPECT_EQ(updates, (std::vector<Update>{{"one", TunnelState::inactive()}, {"socks", TunnelState::inactive()}}));
    EXPECT_EQ(manager_->state("taken"), TunnelState::failed("Address already in use"));
    EXPECT_EQ(manager_->activeCount(), 0);
}

TEST_F(TunnelManagerTest, AStartRacingStopAllLeavesNoBoundPort)
{
    // A fixed port in place of 0, so that it can be probed even if the rule never reported a bound
    // port.
    const auto port = fixtures::findFreeLoopbackPort();
    // Both coroutines are spawned before either is waited for, and the group has two threads, so
    // their order is open.
    auto starting = asio::co_spawn(group_.executor(), manager_->start(localRule("late", port), connection_),
                                   asio::use_future);
    auto stopping = asio::co_spawn(group_.executor(), manager_->stopAll(), asio::use_future);
    starting.get();
    stopping.get();

    EXPECT_FALSE(manager_->boundPort("late"));
    EXPECT_EQ(manager_->state("late"), TunnelState::inactive());
    EXPECT_EQ(manager_->activeCount(), 0);
    // Polled, since the listening socket may be released slightly after both calls have returned.
    EXPECT_TRUE(testing::eventually([&] { return portIsFree(port); }));
    // Either the start ended before stopAll began and stopAll stopped it,
    // or it was stopped as it completed (its inactive dropped when the
    // stream had already ended), or it came after stopAll and did nothing.
    const auto updates = rest();
    const std::vector<Update> startedThenStopped{
        {"late", TunnelState::starting()}, {"late", TunnelState::active(0, 0, 0)}, {"late", TunnelState::inactive()}};
    const std::vector<Update> stoppedWhileStarting{{"late", TunnelState::starting()}, {"late", TunnelState::inactive()}};
    // Accepts no updates, starting alone, or starting then inactive. The size check must come
    // first because std::equal reads as many expected elements as there are updates and would run
    // past the two.
    const bool prefixOfStoppedWhileStarting =
        updates.size() <= stoppedWhileStarting.size() &&
        std::equal(updates.begin(), updates.end(), stoppedWhileStarting.begin());
    EXPECT_TRUE(updates == startedThenStopped || prefixOfStoppedWhileStarting) << ::testing::PrintToString(updates);
}

}  // namespace
}  // namespace orrindel
