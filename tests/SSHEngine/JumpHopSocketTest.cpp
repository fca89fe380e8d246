/*
 * Opens one SSH connection through another and sends 16 MiB through a remote cat and back. The
 * outer connection opens a channel to the same sshd, and that channel appears as a local socket on
 * which the inner connection logs in as if it were a direct one.
 */
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/JumpHopSocket.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

class JumpHopSocketTest : public fixtures::SshdTest {};

TEST_F(JumpHopSocketTest, ASecondHopThroughTheFirstLogsInAndEchoesSixteenMiB)
{
    const auto key = sshd().generateClientKey();
    sshd().authorizeKey(key);
    EventLoopGroup group{2};
    const auto outerStrand = testing::newStrand(group);
    // Each connection has its own strand, and calls on it or its channels are made there.
    const auto innerStrand = testing::newStrand(group);
    auto outer = testing::openLoggedIn(outerStrand, sshd().port(), fixtures::defaultLoginUser(), key.privateKey);

    auto hopSocket = testing::runOn(outerStrand, openJumpHopSocket(outer, "127.0.0.1", sshd().port()));
    const SSHConnectionOptions options{"127.0.0.1", sshd().port(), fixtures::defaultLoginUser(), {}, {}};
    // release() hands the descriptor over to the inner connection.
    auto inner = SSHConnection::create(innerStrand, hopSocket.release(), options);
    testing::runOn(innerStrand, testing::loginWithKeyFile(inner, key.privateKey));

    const auto cat = testing::runOn(innerStrand, testing::openExec(inner, "cat"));
    const Bytes sent = testing::patternBytes(0, 16u << 20);
    testing::onStrand(innerStrand, [&] {
        cat.channel->write(sent);
        cat.channel->sendEof();
    });
    const Bytes received = testing::readStream(*cat.output);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);

    testing::onStrand(innerStrand, [&] { inner->close(); });
    // The inner connection is closed first, and its end must not take the outer one with it.
    testing::onStrand(outerStrand, [&] {
        EXPECT_FALSE(outer->ended());
        outer->close();
    });
}

}  // namespace
}  // namespace orrindel
