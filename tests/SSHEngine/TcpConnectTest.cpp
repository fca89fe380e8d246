// Connecting to a host with several addresses: a dead address (its SYNs
// dropped by a full listen queue) or a refusing one must not keep the connect
// from the address that answers.
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/telnet/TcpConnect.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/LoopbackAddress.hpp>
#include <tests/fixtures/SilentListener.hpp>
#include <tests/fixtures/UniqueFd.hpp>

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace orrindel {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// The address a connect reached, seen from its socket.
asio::awaitable<tcp::endpoint> peerOf(asio::awaitable<tcp::socket> connecting)
{
    const tcp::socket socket = co_await std::move(connecting);
    co_return socket.remote_endpoint();
}

// The connect limit the sessions use.
constexpr auto kSessionLimit = 20s;

tcp::endpoint v4(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }
tcp::endpoint v6(std::uint16_t port) { return {asio::ip::make_address("::1"), port}; }

// A port on 127.0.0.1 that refuses: bound, never listening.
class RefusingPort {
public:
    RefusingPort()
    {
        fixtures::LoopbackAddress address(AF_INET);
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd_ || ::bind(fd_.get(), address.get(), address.length) != 0 ||
            ::getsockname(fd_.get(), address.get(), &address.length) != 0) {
            throw std::system_error(errno, std::generic_category(), "refusing port");
        }
        port_ = address.port();
    }
    std::uint16_t port() const noexcept { return port_; }

private:
    fixtures::UniqueFd fd_;
    std::uint16_t port_ = 0;
};

class TcpConnectTest : public ::testing::Test {
protected:
    // The address the connect reached, or the error it threw.
    std::string reached(std::vector<tcp::endpoint> addresses, std::chrono::steady_clock::duration limit,
                        std::chrono::steady_clock::duration attemptDelay = connectAttemptDelay)
    {
        const auto strand = testing::newStrand(group_);
        try {
            return at(testing::runOn(strand,
                                     peerOf(connectTcpToAny(strand, std::move(addresses), limit, attemptDelay))));
        } catch (const std::system_error& error) {
            return error.code().message();
        }
    }

    static std::string at(const tcp::endpoint& address)
    {
        return address.address().to_string() + " " + std::to_string(address.port());
    }

    EventLoopGroup group_{1};
};

TEST_F(TcpConnectTest, AnAddressThatNeverAnswersHoldsTheConnectUpByOneAttemptDelayOnly)
{
    // Without the staggered start the dead address would use up the whole
    // limit and the connect would time out.
    testing::LoopbackServer working([](int fd) { testing::readAll(fd); });
    fixtures::SilentListener silentV6(AF_INET6);
    fixtures::SilentListener silentV4(AF_INET);
    struct Case {
        const char* label;
        std::vector<tcp::endpoint> addresses;
    };
    const std::vector<Case> cases{
        {"dead IPv6 before working IPv4", {v6(silentV6.port()), v4(working.port())}},
        {"dead IPv4 before working IPv4", {v4(silentV4.port()), v4(working.port())}},
        {"two dead before the working one",
         {v6(silentV6.port()), v4(silentV4.port()), v4(working.port())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(reached(c.addresses, kSessionLimit), at(v4(working.port())));
    }
}

TEST_F(TcpConnectTest, ARefusedAddressMakesWayAtOnceAndOnlyTheLastFailureIsReported)
{
    // The attempt delay is far beyond the limit: only a refusal can start
    // the next address in time.
    testing::LoopbackServer working([](int fd) { testing::readAll(fd); });
    RefusingPort refusing;
    RefusingPort refusingToo;
    fixtures::SilentListener silent;
    struct Case {
        const char* label;
        std::vector<tcp::endpoint> addresses;
        std::string outcome;
        std::chrono::steady_clock::duration limit = kSessionLimit;
    };
    const std::string refused = std::error_code(asio::error::connection_refused).message();
    const std::vector<Case> cases{
        {"refused, then working", {v4(refusing.port()), v4(working.port())}, at(v4(working.port()))},
        {"two refused, then working",
         {v4(refusing.port()), v4(refusingToo.port()), v4(working.port())},
         at(v4(working.port()))},
        {"all refused", {v4(refusing.port()), v4(refusingToo.port())}, refused},
        {"refused, then dead", {v4(refusing.port()), v4(silent.port())},
         std::error_code(asio::error::timed_out).message(), 500ms},
        {"no address", {}, std::error_code(asio::error::host_not_found).message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(reached(c.addresses, c.limit, 1h), c.outcome);
    }
}

TEST_F(TcpConnectTest, ANameIsResolvedAndConnectedLikeAnAddressList)
{
    // Where "localhost" names ::1 too, that address refuses: the server
    // listens on 127.0.0.1 alone.
    testing::LoopbackServer working([](int fd) { testing::readAll(fd); });
    const auto strand = testing::newStrand(group_);
    EXPECT_EQ(testing::runOn(strand, peerOf(connectTcp(strand, "localhost", working.port(), kSessionLimit))),
              v4(working.port()));
}

TEST_F(TcpConnectTest, AddressesAreTriedFamiliesTakingTurnsFromTheFirstAddresssFamily)
{
    const auto a4 = v4(1);
    const auto b4 = tcp::endpoint(asio::ip::make_address("127.0.0.2"), 1);
    const auto c4 = tcp::endpoint(asio::ip::make_address("127.0.0.3"), 1);
    const auto a6 = v6(1);
    const auto b6 = tcp::endpoint(asio::ip::make_address("fd00::2"), 1);
    struct Case {
        const char* label;
        std::vector<tcp::endpoint> given;
        std::vector<tcp::endpoint> tried;
    };
    const std::vector<Case> cases{
        {"none", {}, {}},
        {"one family keeps its order", {b4, a4, c4}, {b4, a4, c4}},
        {"IPv6 first", {a6, b6, a4, b4}, {a6, a4, b6, b4}},
        {"IPv4 first", {a4, b4, c4, a6}, {a4, a6, b4, c4}},
        {"mixed", {a6, a4, b4, c4, b6}, {a6, a4, b6, b4, c4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(interleaveAddressFamilies(c.given), c.tried);
    }
}

}  // namespace
}  // namespace orrindel
