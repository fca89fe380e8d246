// The operations of a connected session besides connecting: typing into the
// shell, resizing it, and SFTP channels of their own, against sshd.
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <tests/SSHEngine/session/KeyLoginSessionTest.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/SshdTest.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

class SSHSessionChannelsTest : public testing::KeyLoginSessionTest {
protected:
    void connect()
    {
        run(session_->connect());
        output_ = run(session_->output());
    }

    // The shell's output until `marker` appeared, or all of it once it ended.
    std::string readUntil(const std::string& marker)
    {
        while (text_.find(marker) == std::string::npos) {
            const auto next = run(output_->next(asio::use_awaitable));
            if (!next) break;
            text_.append(next->begin(), next->end());
        }
        return text_;
    }

    void type(const std::string& line) { run(session_->send(Bytes(line.begin(), line.end()))); }

    std::shared_ptr<AsyncStream<Bytes>> output_;
    std::string text_;
};

TEST_F(SSHSessionChannelsTest, SentBytesReachTheShellAndAResizeReachesItsTerminal)
{
    connect();
    // The marker is built by the shell, so the echo of the typed line alone
    // does not match it.
    type("echo sent-$((40+2))\n");
    EXPECT_NE(readUntil("sent-42").find("sent-42"), std::string::npos) << text_;

    // A size that is not positive in both directions changes nothing.
    run(session_->resize(0, 50));
    run(session_->resize(120, -1));
    type("echo size-$(stty size)-end\n");
    EXPECT_NE(readUntil("size-24 80-end").find("size-24 80-end"), std::string::npos) << text_;

    run(session_->resize(132, 43));
    type("echo size-$(stty size)-end\n");
    EXPECT_NE(readUntil("size-43 132-end").find("size-43 132-end"), std::string::npos) << text_;
}

TEST_F(SSHSessionChannelsTest, OpenSFTPListsAFolderOnItsOwnChannelWhileTheShellRuns)
{
    EXPECT_THROW(run(session_->openSFTP()), SSHEngineError);
    connect();
    const auto folder = std::filesystem::temp_directory_path() / ("session-sftp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "one") << "1";
    std::ofstream(folder / "two") << "2";

    const auto client = run(session_->openSFTP());
    std::vector<std::string> names;
    for (const auto& entry : run(client->listDirectory(folder.string()))) names.push_back(entry.filename);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
    std::filesystem::remove_all(folder);

    type("echo shell-$((1+1))\n");
    EXPECT_NE(readUntil("shell-2").find("shell-2"), std::string::npos);
}

}  // namespace
}  // namespace orrindel
