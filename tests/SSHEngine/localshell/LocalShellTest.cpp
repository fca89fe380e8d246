/*
 * Starts real shells on real terminals and checks them from outside, through the output stream,
 * /proc and the child's end. The fixture owns the event loop group that each shell runs on; a test
 * attaches a StreamText to the shell's output, types commands and waits for their results to
 * arrive. Markers in the commands are written as arithmetic or command substitutions, because the
 * terminal echoes the typed line and a literal marker would match that echo before the shell had
 * run anything. A test whose shell started ends by waiting until its pid is gone.
 */
#include <SSHEngine/localshell/LocalShell.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <tests/SSHEngine/localshell/StreamText.hpp>
#include <tests/fixtures/ProcessTree.hpp>
#include <tests/fixtures/TempDir.hpp>
#include <tests/fixtures/UniqueFd.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace orrindel {
namespace {

using namespace std::chrono_literals;

std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads to the end of the stream instead of asking for a size, since files under /proc report
    // a size of zero. A file that can't be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> splitAtNul(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    // NUL ends an entry rather than separating two, so "A=1\0B=2\0" gives two parts and no empty
    // third one.
    std::istringstream in(text);
    while (std::getline(in, part, '\0')) parts.push_back(part);
    return parts;
}

// Where each open descriptor of `pid` points.
std::vector<std::string> descriptorTargets(pid_t pid)
{
    std::vector<std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        // A descriptor may be closed between the listing and this read; the error code lets such
        // an entry be skipped instead of throwing.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error) targets.push_back(entry.path().filename().string() + " -> " + target.string());
    }
    return targets;
}

// True once `pid` no longer exists, zombie included.
bool waitUntilReaped(pid_t pid)
{
    // The deadline turns a child that is never reaped into a failed expectation instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fixtures::processInfo(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// This process's environment with TERM set to the terminal the shell gets, sorted.
std::vector<std::string> expectedShellEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The "=" is part of the prefix so that variables such as TERMINFO stay in the list.
        if (!std::string_view(*entry).starts_with("TERM=")) entries.emplace_back(*entry);
    }
    entries.emplace_back("TERM=xterm-256color");
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string socketTarget(int fd)
{
    // /proc shows a socket descriptor as "socket:[inode]", and fstat gives that same inode number.
    struct stat info {};
    ::fstat(fd, &info);
    return "socket:[" + std::to_string(info.st_ino) + "]";
}

class LocalShellTest : public ::testing::Test {
protected:
    // startShell() requests no particular shell, so SHELL decides. Setting it here makes "-sh" the
    // expected name on every machine, and the child's environment is compared with one that
    // already holds this value.
    void SetUp() override { ::setenv("SHELL", "/bin/sh", 1); }

    std::shared_ptr<LocalShell> startShell(FlowLimits limits = kShellOutputLimits)
    {
        return LocalShell::start(std::nullopt, 80, 24, group_, limits);
    }

    static void type(LocalShell& shell, const std::string& line) { shell.write(bytesOf(line + "\n")); }

    EventLoopGroup group_{2};
};

TEST_F(LocalShellTest, RunsTheLoginShellWithTheApplicationsEnvironmentAndOnlyItsTerminal)
{
    fixtures::TempDir dir;
    const auto markerPath = dir / "marker";
    // Opened without close-on-exec on purpose: the child must close them itself.
    fixtures::UniqueFd marker(::open(markerPath.c_str(), O_RDWR | O_CREAT, 0600));
    fixtures::UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(marker && socket);

    auto shell = startShell();
    testing::StreamText output(shell->output());
    // The echoed command contains "$((6*7))X", so "42X" can only come from the running shell.
    // Waiting for it also ensures that /proc below describes the shell and not a child that has
    // yet to execute it.
    type(*shell, "echo $((6*7))X");
    ASSERT_TRUE(output.waitFor("42X")) << output.text();

    const auto proc = std::filesystem::path("/proc") / std::to_string(shell->pid());
    // /proc ends each argument with NUL; the explicit length 4 keeps that byte, where a plain
    // literal would stop before it.
    EXPECT_EQ(readWholeFile(proc / "cmdline"), std::string("-sh\0", 4));

    auto environment = splitAtNul(readWholeFile(proc / "environ"));
    std::sort(environment.begin(), environment.end());
    EXPECT_EQ(environment, expectedShellEnvironment());

    const auto targets = descriptorTargets(shell->pid());
    ASSERT_FALSE(targets.empty());
    for (const auto& target : targets) {
        // A shell may open /dev/tty itself for job control, so that target is accepted beside the
        // terminal's own device.
        EXPECT_TRUE(target.find(" -> /dev/pts/") != std::string::npos || target.ends_with(" -> /dev/tty")) << target;
        EXPECT_EQ(target.find(markerPath.string()), std::string::npos) << target;
        EXPECT_EQ(target.find(socketTarget(socket.get())), std::string::npos) << target;
    }

    type(*shell, "exit");
    EXPECT_TRUE(output.waitForEnd()) << output.text();
    EXPECT_EQ(output.endCount(), 1);
    EXPECT_TRUE(waitUntilReaped(shell->pid()));
}

TEST_F(LocalShellTest, ResizesTheTerminalWithinItsLimits)
{
    auto shell = startShell();
    testing::StreamText output(shell->output());

    // A zero on either side must drop the whole request: neither the 40 rows nor the 120 columns
    // may show up in the first answer. stty prints rows before columns, hence "24 80".
    shell->resize(0, 40);
    shell->resize(120, 0);
    type(*shell, "echo R1:$(stty size):");
    EXPECT_TRUE(output.waitFor("R1:24 80:")) << output.text();

    // The terminal keeps each dimension in 16 bits. 100000 must be held at 65535; plain truncation
    // would give 34464.
    shell->resize(100000, 50);
    type(*shell, "echo R2:$(stty size):");
    EXPECT_TRUE(output.waitFor("R2:50 65535:")) << output.text();

    shell->resize(100, 30);
    type(*shell, "echo R3:$(stty size):");
    EXPECT_TRUE(output.waitFor("R3:30 100:")) << output.text();

    // An interactive dash ignores SIGTERM: the hang-up ends it.
    shell->stop();
    EXPECT_TRUE(output.waitForEnd());
    EXPECT_TRUE(waitUntilReaped(shell->pid()));
}

TEST_F(LocalShellTest, DeliversABurstWholeAndInOrderInReadsOfAtMost4096Bytes)
{
    std::string burst;
    // 2000 different numbers of five digits make 10000 bytes, so a lost, repeated or swapped piece
    // breaks the match below.
    for (int n = 10000; n < 12000; ++n) burst += std::to_string(n);
    ASSERT_EQ(burst.size(), 10000u);

    auto shell = startShell();
    testing::StreamText output(shell->output());
    // tr removes the newlines, which the terminal would otherwise turn into "\r\n" and so split
    // the burst. The marker follows directly, which shows that nothing is missing at the end.
    type(*shell, "seq 10000 11999 | tr -d '\\n'; echo B$((2+2))B");
    ASSERT_TRUE(output.waitFor("B4B")) << output.text();
    EXPECT_NE(output.text().find(burst + "B4B"), std::string::npos);
    const auto sizes = output.elementSizes();
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), 4096u);

    shell->stop();
    EXPECT_TRUE(waitUntilReaped(shell->pid()));
}

TEST_F(LocalShellTest, ReadsAFloodOnlyAsFastAsTheReaderTakesAndLosesNothing)
{
    constexpr std::size_t kFlood = 3'000'000;
    constexpr FlowLimits kLimits{64u << 10, 16u << 10};
    auto shell = startShell(kLimits);
    // No sink is attached yet, so the output piles up in the stream until the limit holds the
    // reading back.
    const auto& stream = shell->output();
    type(*shell, "head -c " + std::to_string(kFlood) + " /dev/zero; echo F$((3+3))F");

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stream->bufferedWeight() < kLimits.highWater && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(stream->bufferedWeight(), kLimits.highWater);
    std::this_thread::sleep_for(100ms);  // room for a shell that would read on
    // A read may still start one byte below the mark: 65535 buffered plus a read of 4096 gives
    // 69631, just under the bound of 69632.
    EXPECT_LT(stream->bufferedWeight(), kLimits.highWater + 4096);

    // Attaching the sink starts the draining, and the rest of the flood can follow.
    testing::StreamText output(stream);
    ASSERT_TRUE(output.waitFor("F6F", 30s));
    const auto text = output.text();
    // Neither the prompt nor the echoed command contains a NUL, so the count must match the flood
    // exactly.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0')), kFlood);
    // The peak also covers the draining phase, in which reading pauses and resumes.
    EXPECT_LT(stream->peakBufferedWeight(), kLimits.highWater + 4096);

    shell->stop();
    EXPECT_TRUE(waitUntilReaped(shell->pid()));
}

TEST_F(LocalShellTest, StopSignalsOnceEndsTheOutputOnceAndIgnoresLaterInput)
{
    fixtures::TempDir dir;
    const auto record = dir / "signals";
    ::setenv("ORRINDEL_SIGNAL_RECORD", record.c_str(), 1);
    // The recorder takes its file name from the inherited environment, so the variable has to be
    // set before this start.
    auto shell = LocalShell::start(std::string(ORRINDEL_SIGNAL_RECORDER), 80, 24, group_);
    testing::StreamText output(shell->output());
    // The recorder says "ready" only after installing its handler. A SIGTERM sent earlier would
    // end it without a record.
    ASSERT_TRUE(output.waitFor("ready")) << output.text();

    shell->stop();
    shell->stop();
    EXPECT_TRUE(output.waitForEnd());
    // The output has ended by now, so these calls must have no effect: no echo, no second signal
    // and no second end.
    shell->write(bytesOf("ignored\n"));
    shell->resize(100, 30);
    shell->stop();

    // "end" is written just before the recorder exits, so the file is complete only once the
    // process is gone.
    ASSERT_TRUE(waitUntilReaped(shell->pid()));
    EXPECT_EQ(readWholeFile(record), "TERM\nend\n");
    // The terminal turns the recorder's "\n" into "\r\n".
    EXPECT_EQ(output.text(), "ready\r\n");
    EXPECT_EQ(output.endCount(), 1);
}

TEST_F(LocalShellTest, AShellThatCannotRunEndsTheOutputWithoutAnElement)
{
    // The start itself succeeds; that the program can't be run shows only as an end of the output.
    auto shell = LocalShell::start(std::string("/nonexistent/shell"), 80, 24, group_);
    testing::StreamText output(shell->output());
    EXPECT_TRUE(output.waitForEnd());
    EXPECT_TRUE(output.elementSizes().empty());
    EXPECT_TRUE(waitUntilReaped(shell->pid()));
}

TEST_F(LocalShellTest, FailsToStartWithoutDescriptorsForATerminal)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own memory checks need descriptors this test takes away";
#endif
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // One descriptor to spare: a terminal needs two (its two sides).
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit scarce = original;
    // The limit is one above the highest number allowed: if 5 is the lowest free descriptor, a
    // limit of 6 leaves 5 usable and nothing beyond it.
    scarce.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
    // The error is kept until the old limit is back, because a failing ASSERT leaves the function
    // at once and would let the low limit spill into later tests.
    std::optional<SSHEngineError> error;
    try {
        LocalShell::start(std::nullopt, 80, 24, group_);
    } catch (const SSHEngineError& thrown) {
        error = thrown;
    }
    ::setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, SSHEngineError::protocolError("failed to start local shell"));
    EXPECT_EQ(error->userMessage(), "SSH protocol error: failed to start local shell.");
}

}  // namespace
}  // namespace orrindel
