/*
 * Opens a TCP transport to a loopback server and reads the options back from its socket, then
 * checks what transportTargetProblem answers for host and port pairs. A null optional means the
 * target is accepted.
 */
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHTransport.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>

#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace orrindel {
namespace {

using namespace std::chrono_literals;

int option(int fd, int level, int name)
{
    // Stays -1 if getsockopt fails, which would satisfy the non-zero checks, so the expectation
    // below has to report it.
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

TEST(SSHTransportTest, TheTcpTransportKeepsASilentPeerInCheckAndStaysOutOfChildProcesses)
{
    testing::LoopbackServer server([](int fd) { testing::readAll(fd); });
    EventLoopGroup group{1};
    const auto strand = testing::newStrand(group);
    const OwnedFd fd = testing::runOn(strand, openTcpTransport(strand, "127.0.0.1", server.port(), 5s));
    ASSERT_TRUE(fd);
    EXPECT_NE(option(fd.get(), SOL_SOCKET, SO_KEEPALIVE), 0);
    // An idle peer that stops answering is given up after about 60 + 4 * 15 = 120 seconds.
    EXPECT_EQ(option(fd.get(), IPPROTO_TCP, TCP_KEEPIDLE), 60);
    EXPECT_EQ(option(fd.get(), IPPROTO_TCP, TCP_KEEPINTVL), 15);
    EXPECT_EQ(option(fd.get(), IPPROTO_TCP, TCP_KEEPCNT), 4);
    EXPECT_NE(option(fd.get(), SOL_SOCKET, SO_REUSEADDR), 0);
    EXPECT_NE(option(fd.get(), IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(SSHTransportTest, TargetsLibsshWouldMisreadAreRefusedAndNoPortIsNarrowed)
{
    EXPECT_EQ(transportTargetProblem("example.org", 22), std::nullopt);
    EXPECT_EQ(transportTargetProblem("::1", 65535), std::nullopt);
    // Split because \x takes every hex digit after it, so the c would join the escape.
    EXPECT_EQ(transportTargetProblem("b\xc3\xbc" "cher.example", 1), std::nullopt);
    // 65536 + 22 cut to 16 bits is 22, a valid port, so the full value must be tested.
    for (const std::int64_t port : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{65536}, std::int64_t{65536 + 22}}) {
        EXPECT_EQ(transportTargetProblem("example.org", port), "port out of range") << port;
    }
    for (const char* host : {"root@example.org", "example.org ", "exa\tmple.org", "example.org\n"}) {
        EXPECT_EQ(transportTargetProblem(host, 22), "invalid host name") << host;
    }
    // The length 16 keeps the zero byte and the 4 characters behind it in the string.
    EXPECT_EQ(transportTargetProblem(std::string("example.org\0evil", 16), 22), "invalid host name");
}

}  // namespace
}  // namespace orrindel
