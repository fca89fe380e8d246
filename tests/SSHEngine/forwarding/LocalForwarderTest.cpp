/*
 * Runs LocalForwarder against a real sshd: a client connects to the forwarder's loopback port and
 * its bytes travel through the SSH connection to an echo server in the test process. The tests
 * cover the life of a forward, from start through traffic to stop or loss of the connection, as
 * well as starts that fail and channels the server refuses. Client sockets use blocking calls on
 * the test thread while the forwarder works on the fixture's group.
 */
#include <SSHEngine/forwarding/LocalForwarder.hpp>

#include <tests/SSHEngine/forwarding/ForwardingTestSupport.hpp>
#include <tests/fixtures/UniqueFd.hpp>

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>
#include <system_error>
#include <thread>

namespace orrindel {
namespace {

class LocalForwarderTest : public testing::ForwardingTest {
protected:
    // Binds port 0, so the system picks a free port, which the caller reads from boundPort() once
    // the start has completed.
    std::shared_ptr<LocalForwarder> startForward(std::uint16_t targetPort)
    {
        auto forwarder =
            std::make_shared<LocalForwarder>(connection_, group_, "127.0.0.1", 0, "127.0.0.1", targetPort);
        await(forwarder->start());
        return forwarder;
    }
};

TEST_F(LocalForwarderTest, BytesSentBeforeTheChannelOpensArriveInOrderAndAHalfCloseStillGetsTheReply)
{
    constexpr std::size_t kTotal = 4u << 20;
    testing::LoopbackServer echo(testing::echoUntilEof);
    auto forwarder = std::make_shared<LocalForwarder>(connection_, group_, "127.0.0.1", 0, "127.0.0.1", echo.port());
    EXPECT_FALSE(forwarder->boundPort());
    await(forwarder->start());
    ASSERT_TRUE(forwarder->boundPort());

    fixtures::UniqueFd client(testing::connectLoopback(*forwarder->boundPort()));
    // Writing needs its own thread because the echo comes back while the 4 MiB are still going
    // out. If one thread wrote everything before reading, full buffers in both directions could
    // block it for good.
    std::thread writer([&] {
        testing::writeAll(client.get(), testing::patternBytes(0, kTotal));
        ::shutdown(client.get(), SHUT_WR);
    });
    const Bytes echoed = testing::readAll(client.get());
    writer.join();

    EXPECT_EQ(echoed.size(), kTotal);
    EXPECT_TRUE(testing::matchesPattern(echoed, 0));
    // One connection, and 4194304 bytes each way since the target echoes what it gets.
    EXPECT_EQ(forwarder->stats()->snapshot(),
              (TunnelCounters{1, static_cast<std::int64_t>(kTotal), static_cast<std::int64_t>(kTotal)}));
    await(forwarder->stop());
    EXPECT_FALSE(forwarder->boundPort());
}

TEST_F(LocalForwarderTest, ClosingTheSSHConnectionClosesEveryForwardedSocket)
{
    testing::LoopbackServer echo(testing::echoUntilEof);
    auto forwarder = startForward(echo.port());
    fixtures::UniqueFd first(testing::connectLoopback(*forwarder->boundPort()));
    fixtures::UniqueFd second(testing::connectLoopback(*forwarder->boundPort()));
    // The round trips prove that both channels are open before the connection closes, and they
    // consume the echoes, so the later reads must find nothing but the end of the stream.
    ASSERT_EQ(testing::roundTrip(first.get(), "one"), "one");
    ASSERT_EQ(testing::roundTrip(second.get(), "two"), "two");

    closeConnection();

    EXPECT_TRUE(testing::readAll(first.get()).empty());
    EXPECT_TRUE(testing::readAll(second.get()).empty());
    EXPECT_EQ(forwarder->stats()->snapshot().connections, 2);
}

TEST_F(LocalForwarderTest, StopClosesTheListenerAndLeavesOpenConnectionsRunning)
{
    testing::LoopbackServer echo(testing::echoUntilEof);
    auto forwarder = startForward(echo.port());
    // Copied now because boundPort() is empty after the stop, and the port is needed to show that
    // new connections fail.
    const auto port = *forwarder->boundPort();
    fixtures::UniqueFd client(testing::connectLoopback(port));
    ASSERT_EQ(testing::roundTrip(client.get(), "before"), "before");

    await(forwarder->stop());
    // A second stop must complete without an error.
    await(forwarder->stop());

    EXPECT_FALSE(forwarder->boundPort());
    EXPECT_THROW(testing::connectLoopback(port), std::system_error);
    EXPECT_EQ(testing::roundTrip(client.get(), "after stop"), "after stop");
}

TEST_F(LocalForwarderTest, ABoundPortFailsTheStartWithTheSystemsError)
{
    // Holds its port for the whole test, so the forwarder's bind must fail; the target port 22
    // plays no part.
    testing::LoopbackServer taken([](int) {});
    auto forwarder = std::make_shared<LocalForwarder>(connection_, group_, "127.0.0.1", taken.port(), "127.0.0.1", 22);
    try {
        await(forwarder->start());
        FAIL() << "the start succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::address_in_use);
    }
    EXPECT_FALSE(forwarder->boundPort());
}

TEST_F(LocalForwarderTest, PortsOutsideTheirRangeFailTheStart)
{
    struct Ports {
        std::int64_t bind;
        std::int64_t target;
    };
    // The values lie just outside the limits: a bind port may be 0 to 65536 exclusive, a target
    // port must be at least 1. Port 0 is valid for binding, so the last two pairs fail on their
    // target.
    for (const Ports ports : {Ports{-1, 80}, Ports{65536, 80}, Ports{0, 0}, Ports{0, 65536}}) {
        auto forwarder =
            std::make_shared<LocalForwarder>(connection_, group_, "127.0.0.1", ports.bind, "127.0.0.1", ports.target);
        try {
            await(forwarder->start());
            ADD_FAILURE() << "started with " << ports.bind << " → " << ports.target;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "port out of range");
        }
        EXPECT_FALSE(forwarder->boundPort());
    }
}

class RefusingLocalForwarderTest : public LocalForwarderTest {
protected:
    fixtures::SshdConfig sshdConfig() const override
    {
        fixtures::SshdConfig config;
        // Makes sshd refuse forwarding channels while the login itself still succeeds, so the
        // start works and the refusal comes later, per connection.
        config.options.push_back("PermitOpen none");
        return config;
    }
};

TEST_F(RefusingLocalForwarderTest, ARefusedChannelClosesTheClientAndCountsOnlyTheConnection)
{
    testing::LoopbackServer echo(testing::echoUntilEof);
    auto forwarder = startForward(echo.port());
    fixtures::UniqueFd client(testing::connectLoopback(*forwarder->boundPort()));
    const std::string early = "sent before the refusal";
    testing::writeAll(client.get(), ByteView(reinterpret_cast<const std::uint8_t*>(early.data()), early.size()));

    EXPECT_TRUE(testing::readAll(client.get()).empty());
    // The early bytes were accepted from the client but never reached a channel, so both byte
    // counts stay 0.
    EXPECT_EQ(forwarder->stats()->snapshot(), (TunnelCounters{1, 0, 0}));
}

}  // namespace
}  // namespace orrindel
