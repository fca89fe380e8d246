/*
 * Joins one end of a local socket pair to a TCP server through an SSH connection that is already
 * logged in, and plays the local client on the other end. Bytes written to the test's end travel
 * over the bridge to a loopback server, and its answer comes back the same way. The tests check
 * bulk data and its counters, half-close, a target that refuses, and port numbers out of range.
 */
#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/TunnelStats.hpp>
#include <tests/SSHEngine/support/LoggedInConnectionTest.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/UniqueFd.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <thread>

namespace orrindel {
namespace {

class ChannelBridgeTest : public testing::LoggedInConnectionTest {
protected:
    // A bridge from one end of a socket pair to `port` on the server side;
    // answers the other end.
    fixtures::UniqueFd bridgeTo(std::uint16_t port, std::shared_ptr<TunnelStats> stats)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
        // Owned from here on, so the test's end is closed if opening the bridge throws.
        fixtures::UniqueFd testEnd(ends[1]);
        auto local = adoptStreamSocket(strand_, ends[0]);
        testing::runOn(strand_, bridgeDirectTCPIP(connection_, std::move(local), "127.0.0.1", port, std::move(stats)));
        return testEnd;
    }

};

TEST_F(ChannelBridgeTest, CarriesTwoHundredFiftySixMiBToAnEchoServerAndBackIntactAndCountsThem)
{
    constexpr std::size_t kTotal = 256u << 20;
    constexpr std::size_t kChunk = 1u << 20;
    testing::LoopbackServer echo(testing::echoUntilEof);
    auto stats = std::make_shared<TunnelStats>();
    auto testEnd = bridgeTo(echo.port(), stats);

    // Writing needs its own thread: the echo comes back while data is still going out, and 256 MiB
    // do not fit in the socket buffers. One thread that wrote everything first would stall with
    // both directions full.
    std::thread writer([&] {
        for (std::size_t offset = 0; offset < kTotal; offset += kChunk) {
            testing::writeAll(testEnd.get(), testing::patternBytes(offset, kChunk));
        }
        ::shutdown(testEnd.get(), SHUT_WR);
    });
    std::size_t received = 0;
    bool intact = true;
    std::vector<std::uint8_t> buffer(1u << 18);
    for (;;) {
        const ssize_t got = ::recv(testEnd.get(), buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        // received is still the offset of this block's first byte here, so the check has to come
        // before the addition.
        intact = intact && testing::matchesPattern(ByteView(buffer.data(), static_cast<std::size_t>(got)), received);
        received += static_cast<std::size_t>(got);
    }
    writer.join();

    EXPECT_EQ(received, kTotal);
    EXPECT_TRUE(intact);
    const auto counters = stats->snapshot();
    EXPECT_EQ(counters.bytesUp, static_cast<std::int64_t>(kTotal));
    EXPECT_EQ(counters.bytesDown, static_cast<std::int64_t>(kTotal));
    EXPECT_EQ(counters.connections, 0);  // counting connections is the forwarder's part
}

TEST_F(ChannelBridgeTest, AClientThatHalfClosesStillReceivesTheReply)
{
    testing::LoopbackServer server(testing::replyCountAfterEof);
    auto stats = std::make_shared<TunnelStats>();
    auto testEnd = bridgeTo(server.port(), stats);

    testing::writeAll(testEnd.get(), testing::patternBytes(0, 100000));
    ::shutdown(testEnd.get(), SHUT_WR);
    const Bytes reply = testing::readAll(testEnd.get());

    EXPECT_EQ(std::string(reply.begin(), reply.end()), "received 100000");
    EXPECT_EQ(stats->snapshot().bytesUp, 100000);
    EXPECT_EQ(stats->snapshot().bytesDown, static_cast<std::int64_t>(reply.size()));
}

TEST_F(ChannelBridgeTest, ATargetTheServerCannotReachFailsTheOpenAndClosesTheLocalEnd)
{
    // The server goes out of scope when the lambda returns, which leaves a port number that
    // nothing should be listening on.
    const auto refusingPort = [] {
        testing::LoopbackServer closed([](int) {});
        return closed.port();
    }();
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fixtures::UniqueFd testEnd(ends[1]);
    auto local = adoptStreamSocket(strand_, ends[0]);
    EXPECT_THROW(testing::runOn(strand_, bridgeDirectTCPIP(connection_, std::move(local), "127.0.0.1", refusingPort,
                                                           nullptr)),
                 SSHTransportError);
    // An empty result means end of file without any data: the failed open closed the adopted end.
    EXPECT_TRUE(testing::readAll(testEnd.get()).empty());
    testing::onStrand(strand_, [this] { EXPECT_FALSE(connection_->ended()); });
}

TEST_F(ChannelBridgeTest, PortsOutsideTheRangeAreRefusedBeforeAnythingIsSent)
{
    // The values lie just outside 1 to 65535. The port is passed as a 64-bit number; cut to 16
    // bits, 65536 would turn into 0 and -1 into 65535, a valid port.
    for (const std::int64_t port : {std::int64_t{0}, std::int64_t{65536}, std::int64_t{-1}}) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        fixtures::UniqueFd testEnd(ends[1]);
        auto local = adoptStreamSocket(strand_, ends[0]);
        EXPECT_THROW(testing::runOn(strand_, bridgeDirectTCPIP(connection_, std::move(local), "127.0.0.1", port, nullptr)),
                     std::out_of_range)
            << port;
    }
}

}  // namespace
}  // namespace orrindel
