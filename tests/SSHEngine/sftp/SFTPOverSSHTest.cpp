// The client over a real SSH channel: the "sftp" subsystem of OpenSSH's sshd,
// served by sftp-server or by the scripted fake.
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <tests/SSHEngine/sftp/SFTPPipeTransport.hpp>
#include <tests/SSHEngine/support/LoggedInConnectionTest.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace orrindel {
namespace {

using testing::failureOf;

using namespace std::chrono_literals;

using SFTPChannel = SSHSession::SFTPChannel;

// Uses two strands: the connection and its channel are worked on strand_, while the tests'
// requests start on caller_. Client calls therefore come from outside the connection's strand, and
// anything that touches connection_ or the channel directly has to go through strand_.
class SFTPOverSSHTest : public testing::LoggedInConnectionTest {
protected:
    void SetUp() override
    {
        testing::LoggedInConnectionTest::SetUp();
        // A fatal assertion in the base SetUp() returns only from that function, so without this
        // check the channel would be opened on a connection that may not exist.
        if (HasFatalFailure()) return;
        sftp_ = testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
    }

    // Blocks the test thread until the work is done and hands back its result or its exception, so
    // it must not be called from a strand the work needs.
    template <class T>
    T run(asio::awaitable<T> work)
    {
        return testing::runOn(caller_, std::move(work));
    }

    // Valid once SetUp() has succeeded; gtest skips the test body after a fatal failure there.
    SFTPClient& client() { return *sftp_.client; }

    SSHStrand caller_ = testing::newStrand(group_);
    SFTPChannel sftp_;
};

TEST_F(SFTPOverSSHTest, FilesRoundTripWithManyRequestsInFlightUntilTheConnectionCloses)
{
    // 32 slices of 32768 bytes make 1048576 bytes, read back as 16 pieces of 65536, so each read
    // spans two writes.
    constexpr std::size_t kSlice = 32768;
    constexpr std::size_t kSlices = 32;
    constexpr std::size_t kReadSize = 65536;
    // The process id keeps runs that share a start folder apart.
    const std::string folder = run(client().realpath(".")) + "/sftp-over-ssh-" + std::to_string(::getpid());
    const std::string file = folder + "/data";
    run(client().mkdir(folder));

    const Bytes writing = run(client().openForWriting(file, true));
    std::vector<std::future<void>> writes;
    for (std::size_t i = 0; i < kSlices; ++i) {
        // use_future starts the write without waiting for it, so many are outstanding at once. The
        // bytes are made from the file offset, which lets the read side notice a slice that landed
        // in the wrong place.
        writes.push_back(asio::co_spawn(caller_, client().write(writing, i * kSlice, testing::patternBytes(i * kSlice, kSlice)),
                                        asio::use_future));
    }
    // The handle may be closed only after all writes have finished; get() also rethrows a write's
    // failure here.
    for (auto& write : writes) write.get();
    run(client().closeHandle(writing));

    const std::size_t total = kSlice * kSlices;
    EXPECT_EQ(run(client().stat(file)).size, total);
    const auto listed = run(client().listDirectory(folder));
    // Exactly one entry also means that "." and ".." are not listed. The assertion is fatal
    // because the next line indexes the result.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].filename, "data");

    const Bytes reading = run(client().openForReading(file));
    std::vector<std::future<std::optional<Bytes>>> reads;
    for (std::size_t at = 0; at < total; at += kReadSize) {
        reads.push_back(asio::co_spawn(caller_, client().read(reading, at, kReadSize), asio::use_future));
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto bytes = reads[i].get();
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), kReadSize);
        EXPECT_TRUE(testing::matchesPattern(*bytes, i * kReadSize)) << i;
    }
    // A read that starts at the end of the file answers nullopt instead of throwing.
    EXPECT_EQ(run(client().read(reading, total, kReadSize)), std::nullopt);

    // The file goes first, since rmdir needs an empty folder.
    run(client().remove(file));
    run(client().rmdir(folder));
    EXPECT_EQ(failureOf([&] { run(client().stat(folder)); }).status(), SFTPStatus::noSuchFile);

    testing::onStrand(strand_, [&] { connection_->close(); });
    const SFTPError closed = failureOf([&] { run(client().stat(".")); });
    // A request made after the close gets the same error as one that was waiting during it.
    EXPECT_EQ(closed, SFTPError::channelClosed());
    EXPECT_STREQ(closed.what(), "Not connected to the server.");
}

// The fake as sshd's sftp subsystem; its stderr log arrives as the channel's
// stderr, which never reaches the client.
class SFTPOverSSHScriptedServerTest : public SFTPOverSSHTest {
protected:
    fixtures::SshdConfig sshdConfig() const override
    {
        fixtures::SshdConfig config;
        // sshd starts it through the login shell: exec leaves the server
        // alone with the channel's streams.
        config.sftpSubsystem = "exec " + std::string(ORRINDEL_FAKE_SFTP_SERVER) + " " + script();
        return config;
    }
    // Pasted unquoted into the command line, so the shell splits it at spaces: "raw 04000000"
    // reaches the fake as two arguments.
    virtual std::string script() const = 0;
};

class SFTPOverSSHSilentServerTest : public SFTPOverSSHScriptedServerTest {
    std::string script() const override { return "silent"; }
};

TEST_F(SFTPOverSSHSilentServerTest, ClosingTheConnectionFailsEveryWaiter)
{
    std::vector<std::future<SFTPAttributes>> stats;
    for (int i = 0; i < 3; ++i) stats.push_back(asio::co_spawn(caller_, client().stat("/1"), asio::use_future));
    // An empty job queued behind the three spawns: once it has run, the stats have been started.
    // Without it the close could come first, and they would fail as late requests, not as waiters.
    testing::onStrand(caller_, [] {});
    testing::onStrand(strand_, [&] { connection_->close(); });
    for (auto& stat : stats) EXPECT_EQ(failureOf([&] { stat.get(); }), SFTPError::channelClosed());
}

class SFTPOverSSHEndedOutputServerTest : public SFTPOverSSHScriptedServerTest {
    std::string script() const override { return "end-output"; }
};

TEST_F(SFTPOverSSHEndedOutputServerTest, EndOfTheServersOutputFailsTheWaiterWhileTheServerStillRuns)
{
    // Nothing here closes the connection, so the error has to come from the end of the server's
    // output.
    EXPECT_EQ(failureOf([&] { run(client().stat("/1")); }), SFTPError::channelClosed());
}

class SFTPOverSSHBrokenServerTest : public SFTPOverSSHScriptedServerTest {
    std::string script() const override { return "raw 04000000"; }
};

TEST_F(SFTPOverSSHBrokenServerTest, FrameBeyondTheLimitClosesTheChannelAndEveryFailureSaysWhy)
{
    // The fake's four raw bytes are read as a frame length: 0x04000000 = 67108864.
    const SFTPError oversized = SFTPError::oversizedMessage(67108864);
    EXPECT_EQ(failureOf([&] { run(client().stat("/1")); }), oversized);
    // The channel's end is the peer's answer to our close: wait for it.
    bool ended = false;
    // Waits up to 3000 × 10 ms, about 30 s, and asks on strand_, where the channel's state
    // changes.
    for (int i = 0; i < 3000 && !ended; ++i) {
        testing::onStrand(strand_, [&] { ended = sftp_.channel->ended(); });
        if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended);
    testing::onStrand(strand_, [&] { EXPECT_FALSE(connection_->ended()); });
    // Later requests on the closed channel, with the SSH connection still up.
    const SFTPError later = failureOf([&] { run(client().stat("/1")); });
    // The first reason is kept: the later request reports the oversized frame, not the general
    // channelClosed().
    EXPECT_EQ(later, oversized);
    EXPECT_STREQ(later.what(),
                 "The server sent a message too large to accept (67108864 bytes); the file session was closed.");
}

}  // namespace
}  // namespace orrindel
