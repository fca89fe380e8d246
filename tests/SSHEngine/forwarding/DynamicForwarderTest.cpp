/*
 * Drives the SOCKS5 proxy end to end over a real SSH connection. Each test starts a fresh
 * forwarder on a free loopback port, then talks to it with curl and ncat or with hand-built
 * request bytes. Replies are compared byte for byte, and counters, the sshd log and the channel
 * count show what happened behind them.
 */
#include <SSHEngine/forwarding/DynamicForwarder.hpp>

#include <tests/SSHEngine/forwarding/ForwardingTestSupport.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/UniqueFd.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A SOCKS5 reply with the given code; address type 1 (IPv4) is followed by four zero address bytes
// and two zero port bytes.
Bytes reply(std::uint8_t code)
{
    return {0x05, code, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// The port goes in network byte order: 8080 is 0x1F90 and is sent as 0x1F, 0x90.
Bytes ipv4Request(std::uint8_t command, std::uint16_t port)
{
    return {0x05, command, 0x00, 0x01, 127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8),
            static_cast<std::uint8_t>(port & 0xFF)};
}

// Version 5, one method offered, and that method is 0, no authentication.
const Bytes kGreeting{0x05, 0x01, 0x00};
const Bytes kMethodAccepted{0x05, 0x00};

class DynamicForwarderTest : public testing::ForwardingTest {
protected:
    void SetUp() override
    {
        testing::ForwardingTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before its connection is used.
        if (HasFatalFailure()) return;
        // Port 0 lets the system pick a free one, so boundPort() is read only after start() has
        // finished.
        forwarder_ = std::make_shared<DynamicForwarder>(connection_, group_, "127.0.0.1", 0);
        await(forwarder_->start());
        proxy_ = "127.0.0.1:" + std::to_string(*forwarder_->boundPort());
    }

    // Sends `bytes` in one write, ends the sending side and answers
    // everything the proxy sends until it closes.
    Bytes exchange(const Bytes& bytes)
    {
        fixtures::UniqueFd client(testing::connectLoopback(*forwarder_->boundPort()));
        testing::writeAll(client.get(), bytes);
        ::shutdown(client.get(), SHUT_WR);
        // Reads to end of stream, so an exchange returns only if the proxy closes its side too; a
        // reply without a close would not let the test pass.
        return testing::readAll(client.get());
    }

    std::shared_ptr<DynamicForwarder> forwarder_;
    std::string proxy_;
};

TEST_F(DynamicForwarderTest, RealClientsReachIPv4DomainAndIPv6Targets)
{
    testing::HttpResponder ipv4(AF_INET, "over ipv4");
    testing::HttpResponder ipv6(AF_INET6, "over ipv6");
    struct Client {
        std::vector<std::string> argv;
        std::string expected;
    };
    const std::string v4 = std::to_string(ipv4.port());
    // With --socks5 curl resolves names itself and sends an address, while --socks5-hostname
    // passes "localhost" on for the far side to resolve.
    const std::vector<Client> clients{
        {{"curl", "-sS", "--max-time", "20", "--socks5", proxy_, "http://127.0.0.1:" + v4 + "/"}, "over ipv4"},
        {{"curl", "-sS", "--max-time", "20", "--socks5-hostname", proxy_, "http://localhost:" + v4 + "/"},
         "over ipv4"},
        {{"curl", "-sS", "--max-time", "20", "-x", "socks5://" + proxy_,
          "http://[::1]:" + std::to_string(ipv6.port()) + "/"},
         "over ipv6"},
    };
    for (const auto& client : clients) {
        const auto result = fixtures::runProcess(client.argv);
        EXPECT_EQ(result.exitCode, 0) << fixtures::describe(result);
        EXPECT_EQ(result.out, client.expected) << client.argv[4];
    }

    testing::LoopbackServer echo(testing::echoUntilEof);
    const auto ncat = fixtures::runProcess({"ncat", "--proxy", proxy_, "--proxy-type", "socks5", "127.0.0.1",
                                            std::to_string(echo.port())},
                                           "through ncat\n");
    EXPECT_EQ(ncat.exitCode, 0) << fixtures::describe(ncat);
    EXPECT_EQ(ncat.out, "through ncat\n");
    // Three curl runs and one ncat run, each over a single proxy connection.
    EXPECT_EQ(forwarder_->stats()->snapshot().connections, 4);
}

TEST_F(DynamicForwarderTest, RefusalsCarryTheirReplyThenClose)
{
    const auto closedPort = testing::closedLoopbackPort();
    struct Case {
        const char* name;
        Bytes sent;
        Bytes answer;
    };
    // An offer without method 0 is answered with 0xFF, no acceptable method, and ends there. The
    // other cases pass the greeting first: BIND and UDP ASSOCIATE get 0x07, command not supported,
    // and a target that refuses gets 0x01, general failure.
    const std::vector<Case> cases{
        {"username and password only", {0x05, 0x01, 0x02}, {0x05, 0xFF}},
        {"BIND", concat({kGreeting, ipv4Request(0x02, 80)}), concat({kMethodAccepted, reply(0x07)})},
        {"UDP ASSOCIATE", concat({kGreeting, ipv4Request(0x03, 80)}), concat({kMethodAccepted, reply(0x07)})},
        {"refused target", concat({kGreeting, ipv4Request(0x01, closedPort)}),
         concat({kMethodAccepted, reply(0x01)})},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(exchange(testCase.sent), testCase.answer) << testCase.name;
    }
    // Refused clients still count as connections, but negotiation bytes are not counted as
    // traffic.
    EXPECT_EQ(forwarder_->stats()->snapshot(), (TunnelCounters{4, 0, 0}));
}

TEST_F(DynamicForwarderTest, DomainNamesThatAreEmptyOrHoldANulAreRefusedBeforeAnyChannelOpens)
{
    testing::LoopbackServer echo(testing::echoUntilEof);
    const auto port = echo.port();
    const std::uint8_t high = static_cast<std::uint8_t>(port >> 8);
    const std::uint8_t low = static_cast<std::uint8_t>(port & 0xFF);
    // Marks where the log stands now, so that channels opened earlier are left out of the search
    // below.
    const std::size_t logStart = sshd().log().size();
    struct Case {
        const char* name;
        Bytes request;
    };
    // The byte after address type 3 is the length of the name: 11 covers the nine letters of
    // "localhost", the NUL and the "x".
    const std::vector<Case> cases{
        {"empty name", {0x05, 0x01, 0x00, 0x03, 0, high, low}},
        // libssh would have been handed "localhost".
        {"NUL inside the name", {0x05, 0x01, 0x00, 0x03, 11, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0, 'x', high,
                                 low}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(exchange(concat({kGreeting, testCase.request})), concat({kMethodAccepted, reply(0x01)}))
            << testCase.name;
    }

    // The name as meant goes through, and is the only channel sshd saw.
    const Bytes named{0x05, 0x01, 0x00, 0x03, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', high, low};
    EXPECT_EQ(exchange(concat({kGreeting, named, {'h', 'i'}})), concat({kMethodAccepted, reply(0x00), {'h', 'i'}}));
    // The log line can show up later than the reply, hence the wait before the text is taken.
    ASSERT_TRUE(sshd().log().waitForLineContaining("ctype direct-tcpip", std::chrono::seconds(10), logStart))
        << sshd().logText();
    const std::string log = sshd().logText().substr(logStart);
    const auto first = log.find("ctype direct-tcpip");
    // A second match would mean that one of the refused names had opened a channel as well.
    EXPECT_EQ(log.find("ctype direct-tcpip", first + 1), std::string::npos) << log;
}

TEST_F(DynamicForwarderTest, DataSentWithTheRequestReachesTheTargetAfterTheSuccessReply)
{
    testing::LoopbackServer echo(testing::echoUntilEof);
    const Bytes data{'p', 'i', 'n', 'g'};
    const Bytes answer = exchange(concat({kGreeting, ipv4Request(0x01, echo.port()), data}));
    EXPECT_EQ(answer, concat({kMethodAccepted, reply(0x00), data}));
    // One connection, with "ping" counted as 4 bytes each way; the greeting, the request and the
    // replies are left out.
    EXPECT_EQ(forwarder_->stats()->snapshot(), (TunnelCounters{1, 4, 4}));
}

TEST_F(DynamicForwarderTest, AClientGoneBeforeItsChannelOpensHasTheChannelClosed)
{
    // Declared before the server whose handler refers to it, so it outlives that server.
    std::atomic<int> targetEnded{0};
    testing::LoopbackServer target([&](int fd) {
        std::atomic<std::uint64_t> total{0};
        testing::drainUntilEof(fd, total);
        ++targetEnded;
    });
    {
        // The inner block closes the client right after its request, with no reply read.
        fixtures::UniqueFd client(testing::connectLoopback(*forwarder_->boundPort()));
        testing::writeAll(client.get(), concat({kGreeting, ipv4Request(0x01, target.port())}));
    }
    EXPECT_TRUE(testing::eventually([&] { return targetEnded == 1; }));
    EXPECT_TRUE(testing::eventually([&] {
        // Starts at 1 so that only a count really read on the strand can end the wait.
        std::size_t channels = 1;
        testing::onStrand(strand_, [&] { channels = connection_->channelCount(); });
        return channels == 0;
    }));
}

TEST_F(DynamicForwarderTest, AClosedSSHConnectionFailsTheOpenAfterTheNegotiation)
{
    // The local listener still accepts and negotiates; the failure shows only when the channel is
    // to be opened, as reply 0x01.
    closeConnection();
    EXPECT_EQ(exchange(concat({kGreeting, ipv4Request(0x01, 80)})), concat({kMethodAccepted, reply(0x01)}));
}

}  // namespace
}  // namespace orrindel
