// The transfer engine between the local disk and OpenSSH's sftp-server
// (speaking SFTP over pipes): big files paused and resumed in both
// directions, moves, and a server that stops answering in the middle of a
// copy.
#include "EngineRig.hpp"
#include "TransferFakes.hpp"

#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/SFTPChunkReader.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <tests/SSHEngine/sftp/SFTPPipeTransport.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orrindel {
namespace {

namespace fs = std::filesystem;
using testing::EngineRig;
using testing::HeldReadProvider;

constexpr std::size_t kBlock = 1024 * 1024;

// `size` random bytes, written a block at a time.
void writeRandomFile(const fs::path& path, std::uint64_t size)
{
    std::mt19937_64 random(size);
    std::vector<std::uint64_t> block(kBlock / sizeof(std::uint64_t));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t left = size; left > 0;) {
        std::generate(block.begin(), block.end(), std::ref(random));
        const auto count = static_cast<std::streamsize>(std::min<std::uint64_t>(kBlock, left));
        out.write(reinterpret_cast<const char*>(block.data()), count);
        left -= static_cast<std::uint64_t>(count);
    }
}

bool sameContent(const fs::path& a, const fs::path& b)
{
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> one(kBlock);
    std::vector<char> two(kBlock);
    while (left && right) {
        left.read(one.data(), static_cast<std::streamsize>(one.size()));
        right.read(two.data(), static_cast<std::streamsize>(two.size()));
        if (left.gcount() != right.gcount() || !std::equal(one.begin(), one.begin() + left.gcount(), two.begin()))
            return false;
    }
    return true;
}

bool anyLineStartsWith(const testing::Lines& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The conflict hook of a test: notes the name asked about and answers.
asio::awaitable<ConflictPolicy> noteAndAnswer(std::shared_ptr<std::vector<std::string>> asked, TransferJob job,
                                              ConflictPolicy answer)
{
    asked->push_back(fs::path(job.destPath).filename().string());
    co_return answer;
}

enum class Direction { upload, download };

std::string nameOf(Direction direction)
{
    return direction == Direction::upload ? "upload" : "download";
}

// A local folder and a server folder, both on this machine's disk: the
// server's files can be made and checked directly.
class TransferEngineSFTPTest : public ::testing::TestWithParam<Direction> {
protected:
    void SetUp() override
    {
        rig_->patience = std::chrono::seconds(180);
        fs::create_directories(localRoot());
        fs::create_directories(serverRoot());
        peer_ = testing::startPipePeer(strand_, testing::sftpServerCommand(serverRoot().string()));
        local_ = std::make_shared<LocalFileProvider>(localRoot().string(), true);
        remote_ = std::make_shared<RemoteSFTPProvider>(peer_.client, "Test server", "tester@127.0.0.1");
    }
    // The engine's jobs hold the provider, and a read's chunk tasks may
    // still hold the client: all of it goes before the event loop does.
    void TearDown() override
    {
        ::kill(peer_.transport->server().pid(), SIGCONT);
        // A test that failed half-way leaves a copy running: end it first.
        rig_->engine->cancelAll();
        try {
            rig_->settle();
        } catch (const std::exception&) {
        }
        rig_.reset();
        remote_.reset();
        EXPECT_TRUE(testing::closeAndRelease(peer_)) << "the client is still held";
    }

    fs::path localRoot() const { return root_.path() / "local"; }
    fs::path serverRoot() const { return root_.path() / "server"; }

    // Where the copy reads and where it writes, by direction.
    fs::path sourceFile(const std::string& name) const
    {
        return (GetParam() == Direction::upload ? localRoot() : serverRoot()) / name;
    }
    fs::path destFile(const std::string& name) const
    {
        return (GetParam() == Direction::upload ? serverRoot() : localRoot()) / name;
    }
    std::shared_ptr<FileProvider> sourceProvider() const
    {
        return GetParam() == Direction::upload ? std::shared_ptr<FileProvider>(local_) : remote_;
    }
    std::shared_ptr<FileProvider> destProvider() const
    {
        return GetParam() == Direction::upload ? std::shared_ptr<FileProvider>(remote_) : local_;
    }
    // The size of the source's chunks: the server's largest READ when it reads.
    std::size_t sourceChunkSize() const
    {
        return GetParam() == Direction::upload ? fileChunkSize : sftpReadChunkSize(peer_.client->serverLimits());
    }

    TransferJob job(const std::shared_ptr<FileProvider>& source, const std::string& name) const
    {
        return TransferJob::make(source, sourceFile(name).string(), destProvider(), destFile(name).string(),
                                 fs::file_size(sourceFile(name)), ConflictPolicy::ask);
    }

    void stopServer() { ASSERT_EQ(::kill(peer_.transport->server().pid(), SIGSTOP), 0); }

    fixtures::TempDir root_{"orrindel-te-sftp-"};
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    testing::SFTPPipePeer peer_;
    std::shared_ptr<LocalFileProvider> local_;
    std::shared_ptr<RemoteSFTPProvider> remote_;
    std::unique_ptr<EngineRig> rig_ = std::make_unique<EngineRig>();
};

INSTANTIATE_TEST_SUITE_P(BothWays, TransferEngineSFTPTest,
                         ::testing::Values(Direction::upload, Direction::download),
                         [](const auto& info) { return nameOf(info.param); });

// A pause taken while the reader is held mid-file, then a resume: the copy
// continues from the destination's size and the result equals the source.
TEST_P(TransferEngineSFTPTest, PauseAndResumeOfABigFileGiveAnIdenticalCopy)
{
    constexpr std::uint64_t size = 64 * kBlock + 7;
    constexpr std::size_t heldAfter = 40;
    writeRandomFile(sourceFile("big.bin"), size);
    auto gate = rig_->gate();
    auto held = std::make_shared<HeldReadProvider>(sourceProvider(), heldAfter, gate);
    const auto id = rig_->add(job(held, "big.bin"));

    rig_->start();
    rig_->waitFor(gate);
    rig_->engine->pause(id);
    gate->open();
    rig_->settle();

    ASSERT_EQ(rig_->job(id).state, TransferState::paused) << rig_->lines.back();
    const auto partial = fs::file_size(destFile("big.bin"));
    EXPECT_EQ(rig_->job(id).transferred, partial);
    EXPECT_GE(partial, heldAfter * sourceChunkSize());
    EXPECT_LT(partial, size);

    rig_->engine->resume(id);
    rig_->settle();

    ASSERT_EQ(rig_->job(id).state, TransferState::completed) << rig_->lines.back();
    EXPECT_TRUE(anyLineStartsWith(rig_->lines, "Resuming "));
    EXPECT_EQ(rig_->lines.back(), "\u2713 big.bin");
    EXPECT_TRUE(sameContent(sourceFile("big.bin"), destFile("big.bin")));
}

// A move removes its source once the copy is whole, on either side.
TEST_P(TransferEngineSFTPTest, AMoveDeletesTheSourceAfterAWholeCopy)
{
    constexpr std::uint64_t size = 3 * fileChunkSize + 11;
    writeRandomFile(sourceFile("moved.bin"), size);
    writeRandomFile(root_.path() / "original.bin", size);
    rig_->add(job(sourceProvider(), "moved.bin"), true);

    rig_->runQueue();

    EXPECT_EQ(rig_->lines.back(), "\u2713 moved.bin");
    EXPECT_FALSE(fs::exists(sourceFile("moved.bin")));
    // The same seed made both: the moved copy equals the original bytes.
    EXPECT_TRUE(sameContent(root_.path() / "original.bin", destFile("moved.bin")));
}

// Names that are not UTF-8, read from a folder whose name is not UTF-8 and
// written into another such folder, both found by listing as the panes find
// them: each file is read and written under its own bytes, so a downloaded
// file has the server's name byte for byte, as OpenSSH's sftp gives it.
TEST_P(TransferEngineSFTPTest, FilesWhoseNamesAreNotUtf8AreCopiedUnderTheirOwnBytes)
{
    const std::string from = "from-\xE9";
    const std::string into = "into-\xE0";
    const std::vector<std::string> names{"caf\xE9-latin1.txt", "bad-\xC3\x28.txt", "\xFF\xFE"};
    const fs::path sourceFolder = sourceFile(from);
    const fs::path destFolder = destFile(into);
    fs::create_directory(sourceFolder);
    fs::create_directory(destFolder);
    for (const auto& name : names)
        writeText(sourceFolder / name, "content of " + name);

    const SSHStrand caller = testing::newStrand(group_);
    const auto sourceEntries = testing::runOn(caller, sourceProvider()->list(sourceFolder.string()));
    const auto destEntries = testing::runOn(caller, destProvider()->list(destFolder.parent_path().string()));
    const auto destEntry = std::find_if(destEntries.begin(), destEntries.end(),
                                        [&](const FileEntry& entry) { return entry.name == into; });
    ASSERT_NE(destEntry, destEntries.end());
    ASSERT_EQ(sourceEntries.size(), names.size());
    for (const auto& entry : sourceEntries) {
        rig_->add(TransferJob::make(sourceProvider(), entry.path, destProvider(), joinPath(destEntry->path, entry.name),
                                    entry.size, ConflictPolicy::ask));
    }

    rig_->runQueue();

    for (const auto& job : rig_->engine->jobs())
        EXPECT_EQ(job.state, TransferState::completed) << job.sourcePath;
    std::vector<std::string> written;
    for (const auto& item : fs::directory_iterator(destFolder))
        written.push_back(item.path().filename().string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
    for (const auto& name : names)
        EXPECT_EQ(readText(destFolder / name), "content of " + name);
}

// Files copied into a folder where one of them is there already: only that
// one is asked about, once, and the answer decides its fate; the others are
// written without a question, before and after it.
TEST_P(TransferEngineSFTPTest, OnlyTheFileThatIsThereAlreadyIsAskedAbout)
{
    struct Case {
        ConflictPolicy answer;
        TransferState state;
        const char* content;
        bool keptBoth;
    };
    const Case cases[] = {
        {ConflictPolicy::overwrite, TransferState::completed, "new b", false},
        {ConflictPolicy::skip, TransferState::skipped, "old b", false},
        {ConflictPolicy::keepBoth, TransferState::completed, "old b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        for (const std::string name : {"a", "b", "c"}) {
            writeText(sourceFile(name + ".txt"), "new " + name);
            fs::remove(destFile(name + ".txt"));
        }
        fs::remove(destFile("b (1).txt"));
        writeText(destFile("b.txt"), "old b");
        auto asked = std::make_shared<std::vector<std::string>>();
        const ConflictPolicy answer = c.answer;
        rig_->engine->resolveConflict = [asked, answer](TransferJob job) {
            return noteAndAnswer(asked, std::move(job), answer);
        };
        const auto a = rig_->add(job(sourceProvider(), "a.txt"));
        const auto b = rig_->add(job(sourceProvider(), "b.txt"));
        const auto cId = rig_->add(job(sourceProvider(), "c.txt"));

        rig_->runQueue();

        EXPECT_EQ(*asked, std::vector<std::string>{"b.txt"});
        EXPECT_EQ(rig_->job(a).state, TransferState::completed);
        EXPECT_EQ(rig_->job(b).state, c.state);
        EXPECT_EQ(rig_->job(cId).state, TransferState::completed);
        EXPECT_EQ(readText(destFile("a.txt")), "new a");
        EXPECT_EQ(readText(destFile("b.txt")), c.content);
        EXPECT_EQ(readText(destFile("c.txt")), "new c");
        EXPECT_EQ(fs::exists(destFile("b (1).txt")), c.keptBoth);
        if (c.keptBoth) {
            EXPECT_EQ(readText(destFile("b (1).txt")), "new b");
        }
        rig_->engine->clearFinished();
    }
}

// The server stops answering while the copy runs (SIGSTOP): cancel still
// ends the job, and its line is logged.
TEST_P(TransferEngineSFTPTest, CancelEndsTheJobWhenTheServerStopsAnswering)
{
    writeRandomFile(sourceFile("stuck.bin"), 16 * kBlock);
    auto gate = rig_->gate();
    auto held = std::make_shared<HeldReadProvider>(sourceProvider(), 2, gate);
    const auto id = rig_->add(job(held, "stuck.bin"));

    rig_->start();
    rig_->waitFor(gate);
    stopServer();
    gate->open();
    rig_->engine->cancel(id);
    rig_->runUntil([&] { return rig_->job(id).state == TransferState::cancelled; });

    EXPECT_EQ(rig_->lines.back(), "Cancelled stuck.bin");
    // The partial file goes once the server answers again (an upload's lies
    // on the server; a download's is local and is gone already).
    ::kill(peer_.transport->server().pid(), SIGCONT);
    rig_->settle();
    EXPECT_FALSE(fs::exists(destFile("stuck.bin")));
    EXPECT_TRUE(fs::exists(sourceFile("stuck.bin")));
}

// The server stops answering in the middle of a copy: the rate shown falls to
// nothing instead of keeping its last figure, and the copy goes on once the
// server answers again. The engine's clock moves a second each time it is
// read, so every chunk publishes and every look at the silence counts one.
TEST_P(TransferEngineSFTPTest, TheRateOfACopyWhoseServerStopsAnsweringFallsToZero)
{
    constexpr std::uint64_t size = 16 * kBlock;
    writeRandomFile(sourceFile("stalled.bin"), size);
    writeRandomFile(root_.path() / "original.bin", size);
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    rig_->engine->clock = [now] { return *now += std::chrono::seconds(1); };
    auto gate = rig_->gate();
    auto held = std::make_shared<HeldReadProvider>(sourceProvider(), 4, gate);
    const auto id = rig_->add(job(held, "stalled.bin"));

    rig_->start();
    rig_->waitFor(gate);
    rig_->runUntil([&] { return rig_->job(id).bytesPerSecond > 0; });
    stopServer();
    gate->open();
    rig_->runUntil([&] { return rig_->job(id).bytesPerSecond == 0; });
    EXPECT_EQ(rig_->job(id).state, TransferState::running);
    EXPECT_LT(rig_->job(id).transferred, size);

    ::kill(peer_.transport->server().pid(), SIGCONT);
    rig_->settle();
    EXPECT_EQ(rig_->job(id).state, TransferState::completed);
    EXPECT_TRUE(sameContent(root_.path() / "original.bin", destFile("stalled.bin")));
}

}  // namespace
}  // namespace orrindel
