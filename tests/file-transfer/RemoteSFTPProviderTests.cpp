// The remote file provider against OpenSSH's sftp-server speaking SFTP over
// pipes (and once over a real sshd session), and against the scripted fake
// server for request logs, silence and misbehaviour.
#include <file-transfer/FileProviderError.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/SFTPChunkReader.hpp>
#include <file-transfer/SFTPSliceWriter.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/sftp/SFTPPipeTransport.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/SshdTest.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orrindel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::size_t kBlock = 1024 * 1024;

void writePatternFile(const fs::path& path, std::uint64_t from, std::uint64_t to)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t at = from; at < to; at += kBlock) {
        const Bytes block = testing::patternBytes(at, std::min<std::uint64_t>(kBlock, to - at));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
}

void appendBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// Whether bytes [0, count) of the file follow the pattern.
bool startsWithPattern(const fs::path& path, std::uint64_t count)
{
    std::ifstream in(path, std::ios::binary);
    Bytes block(kBlock);
    for (std::uint64_t at = 0; at < count; at += kBlock) {
        const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(kBlock, count - at));
        if (!in.read(reinterpret_cast<char*>(block.data()), want)) return false;
        if (!testing::matchesPattern(ByteView(block.data(), static_cast<std::size_t>(want)), at)) return false;
    }
    return true;
}

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

asio::awaitable<std::optional<Bytes>> nextPatternChunk(std::shared_ptr<std::uint64_t> at, std::uint64_t end,
                                                       std::size_t chunkSize)
{
    if (*at >= end) co_return std::nullopt;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end - *at));
    Bytes chunk = testing::patternBytes(*at, count);
    *at += count;
    co_return chunk;
}

// Yields the pattern's bytes [from, to) in chunks of `chunkSize`.
ChunkSource patternSource(std::uint64_t from, std::uint64_t to, std::size_t chunkSize = fileChunkSize)
{
    auto at = std::make_shared<std::uint64_t>(from);
    return [at, to, chunkSize] { return nextPatternChunk(at, to, chunkSize); };
}

asio::awaitable<std::optional<Bytes>> nextSizedChunk(std::shared_ptr<std::uint64_t> at,
                                                     std::shared_ptr<std::vector<std::size_t>> sizes)
{
    if (sizes->empty()) co_return std::nullopt;
    const std::size_t count = sizes->front();
    sizes->erase(sizes->begin());
    Bytes chunk = testing::patternBytes(*at, count);
    *at += count;
    co_return chunk;
}

// Yields the pattern from `from` on, in chunks of the given sizes.
ChunkSource sizedPatternSource(std::uint64_t from, std::vector<std::size_t> sizes)
{
    auto at = std::make_shared<std::uint64_t>(from);
    auto left = std::make_shared<std::vector<std::size_t>>(std::move(sizes));
    return [at, left] { return nextSizedChunk(at, left); };
}

// What a consumer saw: the chunk sizes, and whether every byte followed the
// pattern from the read's start offset on.
struct Received {
    std::uint64_t next = 0;
    std::vector<std::size_t> sizes;
    bool matches = true;
    std::function<void()> onChunk;
};

asio::awaitable<bool> takeChunk(std::shared_ptr<Received> received, Bytes chunk)
{
    received->matches = received->matches && testing::matchesPattern(chunk, received->next);
    received->next += chunk.size();
    received->sizes.push_back(chunk.size());
    if (received->onChunk) received->onChunk();
    co_return true;
}

ChunkConsumer checkingConsumer(std::shared_ptr<Received> received)
{
    return [received](Bytes chunk) { return takeChunk(received, std::move(chunk)); };
}

// OpenSSH's sftp-server tells its largest READ: each chunk is one READ of it.
constexpr std::size_t kServerReadCap = 261'120;

// Every chunk but the last holds `chunkSize` bytes, none is empty, and
// together they hold `total` bytes.
void expectWholeChunks(const Received& received, std::uint64_t total, std::size_t chunkSize = kServerReadCap)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < received.sizes.size(); ++i) {
        EXPECT_GT(received.sizes[i], 0u) << i;
        if (i + 1 < received.sizes.size()) {
            EXPECT_EQ(received.sizes[i], chunkSize) << i;
        }
        sum += received.sizes[i];
    }
    EXPECT_EQ(sum, total);
    EXPECT_TRUE(received.matches);
}

std::size_t countOf(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

void expectCancelled(std::future<void>& running)
{
    ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "cancel did not return";
    try {
        running.get();
        ADD_FAILURE() << "ended without the cancellation error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::operation_aborted) << error.what();
    }
}

class RemoteSFTPProviderTest : public ::testing::Test {
protected:
    void TearDown() override { stopServer(); }

    // Ends the pipe and waits until whatever held the client (the provider,
    // chunk tasks nobody awaits) has let go, while the event loop still runs.
    void stopServer()
    {
        if (!peer_.transport) return;
        provider_.reset();
        EXPECT_TRUE(testing::closeAndRelease(peer_)) << "the client is still held";
    }

    void startServer(const std::vector<std::string>& argv)
    {
        peer_ = testing::startPipePeer(strand_, argv);
        provider_ = std::make_shared<RemoteSFTPProvider>(peer_.client, "Test server", "tester@example");
    }
    void startRealServer(std::vector<std::string> options = {})
    {
        startServer(testing::sftpServerCommand(root_.path(), std::move(options)));
    }
    // sftp-server logging each request; unless `tellsLimits`, behind a relay
    // that takes limits@openssh.com out of its VERSION reply.
    void startLoggingServer(bool tellsLimits)
    {
        std::vector<std::string> argv = testing::sftpServerCommand(root_.path(), {"-e", "-l", "DEBUG1"});
        if (!tellsLimits) {
            argv.insert(argv.begin(), {"relay-without", std::string(SFTPClient::kLimitsExtension)});
            argv = testing::fakeServerCommand(argv);
        }
        startServer(argv);
        ASSERT_EQ(peer_.client->serverLimits().has_value(), tellsLimits);
    }

    std::string path(const std::string& name) const { return (root_.path() / name).string(); }

    template <class T>
    T run(asio::awaitable<T> work)
    {
        return testing::runOn(caller_, std::move(work));
    }

    // Starts `work` on the caller's strand, cancellable by cancel().
    std::future<void> spawnCancellable(asio::awaitable<void> work)
    {
        return asio::co_spawn(caller_, std::move(work), asio::bind_cancellation_slot(signal_.slot(), asio::use_future));
    }
    void cancel()
    {
        asio::post(caller_, [this] { signal_.emit(asio::cancellation_type::terminal); });
    }

    // Waits until the server's log holds `needle` `count` times.
    bool waitForLog(const std::string& needle, std::size_t count)
    {
        for (int i = 0; i < 2000; ++i) {
            if (countOf(peer_.transport->log().text(), needle) >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    SSHStrand caller_ = testing::newStrand(group_);
    asio::cancellation_signal signal_;
    fixtures::TempDir root_;
    testing::SFTPPipePeer peer_;
    std::shared_ptr<RemoteSFTPProvider> provider_;
};

TEST_F(RemoteSFTPProviderTest, ChecksumMatrixBothDirectionsFromTheStartAndMidFile)
{
    startRealServer();
    const std::uint64_t sizes[] = {0, 1, 32'767, 32'768, 262'143, 262'144, 262'145, 10 * kMiB + 7};
    for (const std::uint64_t size : sizes) {
        for (const bool resume : {false, true}) {
            if (resume && size < 2) continue;
            SCOPED_TRACE(::testing::Message() << "size " << size << (resume ? " resumed" : ""));
            const std::uint64_t offset = resume ? size / 2 + 1 : 0;
            const std::string name = std::to_string(size) + (resume ? "-resumed" : "");

            const fs::path source = root_ / ("down-" + name);
            writePatternFile(source, 0, size);
            auto received = std::make_shared<Received>();
            received->next = offset;
            run(provider_->readChunks(source.string(), offset, checkingConsumer(received)));
            expectWholeChunks(*received, size - offset);

            // A resumed upload continues the file and never shortens it: the
            // three bytes past the end stay.
            const fs::path target = root_ / ("up-" + name);
            if (resume) {
                writePatternFile(target, 0, offset);
                appendBytes(target, std::string(size - offset + 3, 'z'));
            }
            run(provider_->writeChunks(target.string(), offset, patternSource(offset, size)));
            const std::uint64_t tail = resume ? 3 : 0;
            EXPECT_EQ(fs::file_size(target), size + tail);
            EXPECT_TRUE(startsWithPattern(target, size));
            if (resume) {
                EXPECT_EQ(fileText(target).substr(size), "zzz");
            }
            fs::remove(source);
            fs::remove(target);
        }
    }

    // Offset 0 empties an existing longer file; an offset past the end reads nothing.
    const fs::path existing = root_ / "existing";
    writePatternFile(existing, 0, 3 * fileChunkSize);
    run(provider_->writeChunks(existing.string(), 0, patternSource(0, 100)));
    EXPECT_EQ(fs::file_size(existing), 100u);
    auto nothing = std::make_shared<Received>();
    run(provider_->readChunks(existing.string(), 100, checkingConsumer(nothing)));
    run(provider_->readChunks(existing.string(), 5000, checkingConsumer(nothing)));
    EXPECT_TRUE(nothing->sizes.empty());
}

// The offsets of the READs sftp-server logged for `file` (its DEBUG1 lines
// "request N: read "PATH" (handle H) off OFFSET len LENGTH") whose offset is
// no chunk's start: the further READs for the rest of a short reply.
std::vector<std::uint64_t> furtherReads(const std::string& log, const std::string& file, std::size_t chunkSize)
{
    std::vector<std::uint64_t> offsets;
    std::istringstream lines(log);
    const std::string named = "read \"" + file + "\"";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(named);
        const auto off = line.find(" off ", at == std::string::npos ? 0 : at);
        if (at == std::string::npos || off == std::string::npos) continue;
        const std::uint64_t offset = std::stoull(line.substr(off + 5));
        if (offset % chunkSize != 0) offsets.push_back(offset);
    }
    return offsets;
}

TEST_F(RemoteSFTPProviderTest, ReadsAroundTheServersReadCapNeedNoFurtherReadOnceTheCapIsTold)
{
    // sftp-server answers at most 261,120 bytes per READ and tells so through
    // limits@openssh.com: a chunk is one READ of that size. Behind a relay
    // that hides the extension, chunks are 262,144 bytes and each full one
    // takes a further READ for its last 1,024.
    const struct {
        const char* name;
        bool told;
        std::size_t chunkSize;
    } servers[] = {{"limits told", true, kServerReadCap}, {"limits hidden", false, fileChunkSize}};
    const std::uint64_t sizes[] = {1,       261'119, 261'120, 261'121, 262'143,
                                   262'144, 262'145, 522'240, 524'288, 600'000};
    for (const auto& server : servers) {
        SCOPED_TRACE(server.name);
        startLoggingServer(server.told);
        if (server.told) {
            EXPECT_EQ(peer_.client->serverLimits()->maxReadLength, kServerReadCap);
        }
        EXPECT_EQ(sftpReadChunkSize(peer_.client->serverLimits()), server.chunkSize);

        for (const std::uint64_t size : sizes) {
            SCOPED_TRACE(::testing::Message() << "size " << size);
            const std::string file = path(std::string(server.told ? "told-" : "hidden-") + std::to_string(size));
            writePatternFile(file, 0, size);
            auto received = std::make_shared<Received>();
            run(provider_->readChunks(file, 0, checkingConsumer(received)));
            expectWholeChunks(*received, size, server.chunkSize);

            // The handle's close is logged after every READ made with it.
            ASSERT_TRUE(waitForLog("close \"" + file + "\"", 1));
            const auto further = furtherReads(peer_.transport->log().text(), file, server.chunkSize);
            if (size < server.chunkSize) {
                // A file within one chunk: one READ at a chunk's start, none
                // ahead for chunks it does not have.
                const std::size_t reads = countOf(peer_.transport->log().text(), "read \"" + file + "\"");
                EXPECT_EQ(reads - further.size(), 1u);
            }
            if (server.told) {
                // Only the rest of a short last chunk is asked for, past the end.
                for (const std::uint64_t offset : further) EXPECT_EQ(offset, size);
            } else {
                for (std::uint64_t full = 0; full < size / fileChunkSize; ++full) {
                    EXPECT_NE(std::find(further.begin(), further.end(), full * fileChunkSize + kServerReadCap),
                              further.end())
                        << "no further READ for chunk " << full;
                }
            }
        }

        // From an offset, the first READ starts there.
        auto fromOffset = std::make_shared<Received>();
        fromOffset->next = 100;
        const std::string file = path(std::string(server.told ? "told-" : "hidden-") + "600000");
        run(provider_->readChunks(file, 100, checkingConsumer(fromOffset)));
        expectWholeChunks(*fromOffset, 600'000 - 100, server.chunkSize);
        EXPECT_TRUE(waitForLog("off 100 len " + std::to_string(server.chunkSize), 1));
        stopServer();
    }
}

// The lengths of the WRITEs sftp-server logged for `file` ("request N: write
// "PATH" (handle H) off OFFSET len LENGTH"), in order.
std::vector<std::size_t> writeLengths(const std::string& log, const std::string& file)
{
    std::vector<std::size_t> lengths;
    std::istringstream lines(log);
    const std::string named = "write \"" + file + "\"";
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(named);
        const auto len = line.find(" len ", at == std::string::npos ? 0 : at);
        if (at != std::string::npos && len != std::string::npos) lengths.push_back(std::stoul(line.substr(len + 5)));
    }
    return lengths;
}

TEST_F(RemoteSFTPProviderTest, WritesAreTheServersLargestOnceItTellsItAndOtherwise32KiB)
{
    // Chunks of 262,144 bytes from the source: each goes out as WRITEs of
    // the server's 261,120 and the rest, or as eight of 32,768.
    const struct {
        const char* name;
        bool told;
        std::vector<std::size_t> lengths;
        std::size_t window;
    } servers[] = {
        {"limits told", true, {261'120, 1'024, 261'120, 1'024, 75'712}, 8},
        {"limits hidden", false, [] {
             std::vector<std::size_t> lengths(18, sftpSliceSize);
             lengths.push_back(10'176);
             return lengths;
         }(), sftpWriteWindow},
    };
    // A limit at or below 32 KiB (or none) keeps 32 KiB slices: a tiny one
    // must not multiply the WRITEs outstanding; one above a chunk is cut to it.
    const struct {
        std::uint64_t maxWrite;
        std::size_t slice;
    } limits[] = {{0, sftpSliceSize}, {100, sftpSliceSize}, {sftpSliceSize, sftpSliceSize},
                  {100'000, 100'000}, {1u << 30, fileChunkSize}};
    EXPECT_EQ(sftpWriteSliceSize(std::nullopt), sftpSliceSize);
    for (const auto& limit : limits) {
        const std::size_t slice = sftpWriteSliceSize(SFTPLimits{0, 0, limit.maxWrite, 0});
        EXPECT_EQ(slice, limit.slice) << limit.maxWrite;
        EXPECT_LE(sftpWriteWindowFor(slice), sftpWriteWindow) << limit.maxWrite;
    }

    for (const auto& server : servers) {
        SCOPED_TRACE(server.name);
        startLoggingServer(server.told);
        const std::size_t slice = sftpWriteSliceSize(peer_.client->serverLimits());
        EXPECT_EQ(sftpWriteWindowFor(slice), server.window);
        const std::string file = path(std::string(server.told ? "told" : "hidden") + "-upload");
        run(provider_->writeChunks(file, 0, patternSource(0, 600'000)));
        EXPECT_EQ(fs::file_size(file), 600'000u);
        EXPECT_TRUE(startsWithPattern(file, 600'000));
        ASSERT_TRUE(waitForLog("close \"" + file + "\"", 1));
        EXPECT_EQ(writeLengths(peer_.transport->log().text(), file), server.lengths);
        stopServer();
    }
}

// Both reads' replies arrive mixed on one channel, each gathered into a
// buffer of its own: neither stream gets a byte of the other.
TEST_F(RemoteSFTPProviderTest, TwoInterleavedDownloadsThroughOneClientEachGetTheirOwnBytes)
{
    startRealServer();
    const std::string names[] = {"first", "second"};
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < 2; ++i) {
        // Different lengths and bytes: a chunk of one would not fit the other.
        Bytes content = testing::patternBytes(1'000'003 * (i + 1), 3 * kMiB + 1'000 * i);
        std::ofstream(path(names[i]), std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        contents.push_back(std::move(content));
    }
    std::vector<Bytes> received(2);
    auto collect = [](Bytes* into, Bytes chunk) -> asio::awaitable<bool> {
        into->insert(into->end(), chunk.begin(), chunk.end());
        // Hands the strand to the other read between chunks.
        const auto executor = co_await asio::this_coro::executor;
        co_await asio::post(executor, asio::use_awaitable);
        co_return true;
    };
    std::vector<std::future<void>> reads;
    for (std::size_t i = 0; i < 2; ++i) {
        ChunkConsumer consumer = [&collect, into = &received[i]](Bytes chunk) { return collect(into, std::move(chunk)); };
        reads.push_back(asio::co_spawn(caller_, provider_->readChunks(path(names[i]), 0, consumer), asio::use_future));
    }
    for (auto& read : reads) read.get();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(received[i] == contents[i]) << names[i];
    }
}

TEST_F(RemoteSFTPProviderTest, WritesGoOutAsSlicesAtExactOffsetsWithAtMost64Outstanding)
{
    startServer(testing::fakeServerCommand({"write-window"}));

    // One chunk of 100,000 bytes: four slices, truncation at offset 0.
    run(provider_->writeChunks("/f", 0, patternSource(0, 100'000, 100'000)));
    ASSERT_TRUE(waitForLog("request 4 ", 1));
    std::string log = peer_.transport->log().text();
    EXPECT_NE(log.find("open 26\n"), std::string::npos) << log;  // WRITE | CREAT | TRUNC
    EXPECT_NE(log.find("write 0 32768 outstanding 1\nrequest 6 3\nwrite 32768 32768 outstanding 2\n"
                       "request 6 4\nwrite 65536 32768 outstanding 3\nrequest 6 5\nwrite 98304 1696 outstanding 4\n"),
              std::string::npos)
        << log;

    // 3 MiB at offset 1,000 in two chunks with an empty one between them: 96
    // slices back to back, no truncation, never more than 64 unanswered.
    const std::size_t before = log.size();
    run(provider_->writeChunks("/f", 1000, sizedPatternSource(1000, {kMiB, 0, 2 * kMiB})));
    ASSERT_TRUE(waitForLog("request 4 ", 2));
    log = peer_.transport->log().text().substr(before);
    EXPECT_NE(log.find("open 10\n"), std::string::npos) << log;  // WRITE | CREAT
    std::vector<std::uint64_t> offsets;
    std::size_t mostOutstanding = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long offset = 0;
        unsigned length = 0;
        std::size_t outstanding = 0;
        if (std::sscanf(line.c_str(), "write %llu %u outstanding %zu", &offset, &length, &outstanding) != 3) continue;
        EXPECT_EQ(length, sftpSliceSize);
        offsets.push_back(offset);
        mostOutstanding = std::max(mostOutstanding, outstanding);
    }
    ASSERT_EQ(offsets.size(), 96u);
    for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], 1000 + i * sftpSliceSize) << i;
    EXPECT_EQ(mostOutstanding, sftpWriteWindow);
    EXPECT_EQ(countOf(log, "over-window"), 0u);
}

TEST_F(RemoteSFTPProviderTest, CancelReturnsWhileTheServerIsSilent)
{
    startServer(testing::fakeServerCommand({"silent-after-open"}));

    // Reading: the first chunk's READ goes out and is never answered.
    auto received = std::make_shared<Received>();
    auto reading = spawnCancellable(provider_->readChunks("/f", 0, checkingConsumer(received)));
    ASSERT_TRUE(waitForLog("request 5 ", 1));
    cancel();
    expectCancelled(reading);
    EXPECT_TRUE(received->sizes.empty());
    EXPECT_TRUE(waitForLog("request 4 ", 1));  // CLOSE

    // Writing: the window fills with 64 unanswered WRITEs; after the cancel
    // no further slice is sent.
    auto writing = spawnCancellable(provider_->writeChunks("/f", 0, patternSource(0, 8 * kMiB)));
    ASSERT_TRUE(waitForLog("request 6 ", sftpWriteWindow));
    cancel();
    expectCancelled(writing);
    EXPECT_TRUE(waitForLog("request 4 ", 2));
    EXPECT_EQ(countOf(peer_.transport->log().text(), "request 6 "), sftpWriteWindow);
}

TEST_F(RemoteSFTPProviderTest, ASliceWriteCancelledBeforeItWasSentStillGoesOut)
{
    // The cancel reaches the wait before the client has registered the
    // request: the wait ends at once, but the WRITE is sent all the same, so
    // that cancelling a run of slices can never skip one and write a later one.
    startServer(testing::fakeServerCommand({"silent-after-open"}));
    const Bytes handle = run(peer_.client->openForWriting("/f", true));
    const auto data = std::make_shared<const Bytes>(testing::patternBytes(0, 100));
    // The client's strand is held while the write starts and is cancelled.
    std::promise<void> release;
    std::promise<void> holding;
    asio::post(strand_, [&] {
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    std::future<void> writing;
    testing::onStrand(caller_, [&] {
        writing = spawnCancellable(peer_.client->write(handle, 0, data, 10, 50));
        signal_.emit(asio::cancellation_type::terminal);
    });
    release.set_value();
    expectCancelled(writing);
    EXPECT_TRUE(waitForLog("request 6 ", 1));
}

TEST_F(RemoteSFTPProviderTest, CancelMidStreamAgainstTheRealServerLeavesNoHole)
{
    startRealServer();
    const fs::path source = root_ / "source";
    writePatternFile(source, 0, 4 * kMiB);

    // Reading: cancelled while the consumer takes the third chunk.
    auto received = std::make_shared<Received>();
    received->onChunk = [this, seen = received.get()] {
        if (seen->sizes.size() == 3) cancel();
    };
    auto reading = spawnCancellable(provider_->readChunks(source.string(), 0, checkingConsumer(received)));
    expectCancelled(reading);
    EXPECT_GE(received->sizes.size(), 3u);
    EXPECT_LT(received->sizes.size(), 16u);
    EXPECT_TRUE(received->matches);

    // Writing: cancelled once the source has yielded its third chunk. Every
    // WRITE that went out stays, so the file holds a prefix of the data.
    const fs::path target = root_ / "target";
    auto yielded = std::make_shared<int>(0);
    auto at = std::make_shared<std::uint64_t>(0);
    ChunkSource cancellingSource = [this, yielded, at] {
        if (++*yielded == 3) cancel();
        return nextPatternChunk(at, 4 * kMiB, fileChunkSize);
    };
    auto writing = spawnCancellable(provider_->writeChunks(target.string(), 0, cancellingSource));
    expectCancelled(writing);
    // sftp-server answers in order: once this STAT is answered, every WRITE
    // sent before it has been done.
    const auto written = run(provider_->size(target.string()));
    ASSERT_TRUE(written);
    // This source never suspends, so the cancel is seen once the window is
    // full: the oldest slice is awaited, then at most one more is started.
    // Slices are cut from each chunk's start: the file ends at a slice's end.
    const std::size_t slice = sftpWriteSliceSize(peer_.client->serverLimits());
    EXPECT_LE(*written, (sftpWriteWindowFor(slice) + 1) * slice);
    EXPECT_GE(*written, 2 * fileChunkSize);
    EXPECT_EQ(*written % fileChunkSize % slice, 0u);
    EXPECT_TRUE(startsWithPattern(target, *written));

    // The provider is still good for a whole read afterwards.
    auto again = std::make_shared<Received>();
    run(provider_->readChunks(source.string(), 0, checkingConsumer(again)));
    expectWholeChunks(*again, 4 * kMiB);
}

TEST_F(RemoteSFTPProviderTest, ConsumerStopAndServerRefusalsEndTheStream)
{
    startRealServer();
    const fs::path file = root_ / "file";
    writePatternFile(file, 0, 2 * kMiB);

    auto stopped = std::make_shared<Received>();
    ChunkConsumer stopAtOnce = [stopped](Bytes chunk) -> asio::awaitable<bool> {
        return [](std::shared_ptr<Received> r, Bytes c) -> asio::awaitable<bool> {
            co_await takeChunk(r, std::move(c));
            co_return false;
        }(stopped, std::move(chunk));
    };
    run(provider_->readChunks(file.string(), 0, stopAtOnce));
    EXPECT_EQ(stopped->sizes, std::vector<std::size_t>{kServerReadCap});

    auto none = std::make_shared<Received>();
    EXPECT_THROW(run(provider_->readChunks(path("missing"), 0, checkingConsumer(none))), SFTPError);
    EXPECT_THROW(run(provider_->writeChunks(path("no-folder/x"), 0, patternSource(0, 10))), SFTPError);
}

// A new file is written only where nothing is, as exists() tells it (a link
// followed): where nothing is, with no request but the OPEN, the WRITE and
// the CLOSE; where an item is, with nothing changed and no chunk taken.
TEST_F(RemoteSFTPProviderTest, ANewFileIsWrittenOnlyWhereNothingIs)
{
    startRealServer();
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> place;
        bool written;
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&) {}, true},
        {"a file there", [](const fs::path& at) { appendBytes(at, "the user's file"); }, false},
        {"a folder there", [](const fs::path& at) { fs::create_directory(at); }, false},
        {"a link to nowhere", [this](const fs::path& at) { fs::create_symlink(root_ / "link-target", at); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path at = root_ / (std::string("new-") + std::to_string(&c - cases));
        c.place(at);
        const std::uint64_t before = peer_.client->requestsSent();
        auto taken = std::make_shared<int>(0);
        ChunkSource source = [taken, inner = patternSource(0, 5000)] {
            ++*taken;
            return inner();
        };
        if (!c.written) {
            try {
                run(provider_->writeNewChunks(at.string(), source));
                ADD_FAILURE() << "written over what was there";
            } catch (const FileProviderError& error) {
                EXPECT_EQ(error.kind(), FileProviderError::Kind::alreadyExists);
            }
            EXPECT_EQ(*taken, 0);
            if (fs::is_regular_file(at)) {
                EXPECT_EQ(fileText(at), "the user's file");
            }
            continue;
        }
        run(provider_->writeNewChunks(at.string(), source));
        EXPECT_EQ(fs::file_size(at), 5000u);
        EXPECT_TRUE(startsWithPattern(at, 5000));
        if (std::string(c.label) == "nothing there") {
            // The CLOSE goes out in the background.
            for (int i = 0; i < 2000 && peer_.client->requestsSent() < before + 3; ++i) std::this_thread::sleep_for(1ms);
            EXPECT_EQ(peer_.client->requestsSent() - before, 3u);
        }
    }
    EXPECT_TRUE(fs::is_symlink(root_ / "new-3"));
}

TEST_F(RemoteSFTPProviderTest, AFailedReadSurfacesAtItsChunksTurnAfterTheChunksBeforeIt)
{
    startServer(testing::fakeServerCommand({"read-fail-at", std::to_string(3 * fileChunkSize)}));
    auto received = std::make_shared<Received>();
    ChunkConsumer counting = [received](Bytes chunk) -> asio::awaitable<bool> {
        received->sizes.push_back(chunk.size());
        return [](bool goOn) -> asio::awaitable<bool> { co_return goOn; }(true);
    };
    try {
        run(provider_->readChunks("/f", 0, counting));
        ADD_FAILURE() << "the failed READ was not reported";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.status(), SFTPStatus::failure);
        EXPECT_EQ(error.message(), "read refused");
    }
    EXPECT_EQ(received->sizes, std::vector<std::size_t>(3, fileChunkSize));
    EXPECT_TRUE(waitForLog("request 4 ", 1));  // the background CLOSE
}

TEST_F(RemoteSFTPProviderTest, BrowsingOperationsMapTheServersAnswers)
{
    startRealServer();
    fs::create_directory(root_ / "Yfolder");
    fs::create_directory(root_ / "zfolder");
    writePatternFile(root_ / "bfile", 0, 10);
    writePatternFile(root_ / "Afile", 0, 1234);
    writePatternFile(root_ / ".hidden", 0, 1);
    fs::create_directory_symlink(root_ / "zfolder", root_ / "link");
    fs::create_symlink(root_ / "gone", root_ / "dangling");
    ::chmod((root_ / "Afile").c_str(), 0640);
    const auto mtime = std::chrono::file_clock::to_sys(fs::last_write_time(root_ / "Afile"));

    EXPECT_EQ(run(provider_->homePath()), fs::canonical(root_.path()).string());

    const auto entries = run(provider_->list(root_.path().string() + "/"));
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Yfolder", "zfolder", ".hidden", "Afile", "bfile", "dangling", "link"}));
    const FileEntry& file = entries[3];
    EXPECT_EQ(file.path, path("Afile"));
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.size, 1234u);
    EXPECT_EQ(file.posixPermissions, std::optional<std::uint16_t>(0640));
    EXPECT_EQ(file.modified, std::chrono::time_point_cast<std::chrono::seconds>(mtime));
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_FALSE(entries[0].isSymlink);
    const FileEntry& link = entries[6];
    EXPECT_TRUE(link.isSymlink);
    EXPECT_FALSE(link.isDirectory);

    run(provider_->makeDirectory(path("made")));
    EXPECT_TRUE(fs::is_directory(root_ / "made"));
    EXPECT_THROW(run(provider_->makeDirectory(path("made"))), SFTPError);
    run(provider_->rename(path("bfile"), path("made/b")));
    EXPECT_TRUE(fs::exists(root_ / "made/b"));
    run(provider_->setPermissions(path("made"), 0750));
    run(provider_->setPermissions(path("made/b"), 0604));
    EXPECT_EQ(fs::status(root_ / "made").permissions(), fs::perms(0750));
    EXPECT_EQ(fs::status(root_ / "made/b").permissions(), fs::perms(0604));

    EXPECT_TRUE(run(provider_->exists(path("link"))));
    EXPECT_FALSE(run(provider_->exists(path("dangling"))));
    EXPECT_FALSE(run(provider_->exists(path("nothing"))));
    EXPECT_EQ(run(provider_->size(path("Afile"))), std::optional<std::uint64_t>(1234));
    EXPECT_EQ(run(provider_->size(path("dangling"))), std::nullopt);
    EXPECT_TRUE(run(provider_->freeSpace(root_.path().string())));

    // Text: invalid UTF-8 reads as U+FFFD; the empty text leaves an empty file.
    std::ofstream(root_ / "bad.txt", std::ios::binary) << "a\xff" "b";
    EXPECT_EQ(run(provider_->readText(path("bad.txt"))), "a\xEF\xBF\xBD" "b");
    run(provider_->writeText(path("note.txt"), "héllo\r\n"));
    EXPECT_EQ(fileText(root_ / "note.txt"), "héllo\r\n");
    run(provider_->writeText(path("note.txt"), ""));
    EXPECT_TRUE(fs::exists(root_ / "note.txt"));
    EXPECT_EQ(fs::file_size(root_ / "note.txt"), 0u);
    EXPECT_EQ(run(provider_->readText(path("note.txt"))), "");

    // Once the channel has ended: the three quiet operations stay quiet.
    peer_.transport->requestClose();
    try {
        run(provider_->homePath());
        ADD_FAILURE() << "homePath after the close";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error, SFTPError::channelClosed());
    }
    EXPECT_FALSE(run(provider_->exists(path("Afile"))));
    EXPECT_EQ(run(provider_->size(path("Afile"))), std::nullopt);
    EXPECT_EQ(run(provider_->freeSpace(path("Afile"))), std::nullopt);
}

TEST_F(RemoteSFTPProviderTest, RecursiveDeleteRemovesALinkToAnOutsideFolderWithoutFollowingIt)
{
    startRealServer();
    fs::create_directories(root_ / "outside");
    writePatternFile(root_ / "outside/keep", 0, 5);
    fs::create_directories(root_ / "t/d/e");
    writePatternFile(root_ / "t/d/f", 0, 5);
    writePatternFile(root_ / "t/a", 0, 5);
    fs::create_directory_symlink(root_ / "outside", root_ / "t/d/link");

    const auto top = run(provider_->list(root_.path().string()));
    const auto tree = std::find_if(top.begin(), top.end(), [](const FileEntry& e) { return e.name == "t"; });
    ASSERT_NE(tree, top.end());
    run(provider_->deleteEntry(*tree));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "t")));
    EXPECT_TRUE(fs::exists(root_ / "outside/keep"));
}

TEST_F(RemoteSFTPProviderTest, DeleteWalksDepthFirstInListedOrderAndStopsAtTheFirstRefusal)
{
    startServer(testing::fakeServerCommand({"tree"}));
    auto folder = [](const std::string& path) {
        FileEntry entry;
        entry.name = lastPathComponent(path);
        entry.path = path;
        entry.isDirectory = true;
        return entry;
    };
    auto walk = [this](std::size_t from) {
        std::vector<std::string> lines;
        std::istringstream log(peer_.transport->log().text().substr(from));
        for (std::string line; std::getline(log, line);) {
            if (!line.starts_with("request ")) lines.push_back(line);
        }
        return lines;
    };

    run(provider_->deleteEntry(folder("/t")));
    ASSERT_TRUE(waitForLog("rmdir /t\n", 1));
    EXPECT_EQ(walk(0), (std::vector<std::string>{"opendir /t", "opendir /t/d", "remove /t/d/f", "rmdir /t/d",
                                                 "remove /t/a", "remove /t/l", "rmdir /t"}));

    const std::size_t before = peer_.transport->log().size();
    try {
        run(provider_->deleteEntry(folder("/u")));
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.status(), SFTPStatus::permissionDenied);
    }
    // A request after the walk marks the end of its log.
    run(provider_->exists("/end"));
    ASSERT_TRUE(waitForLog("request 17 ", 1));
    EXPECT_EQ(walk(before), (std::vector<std::string>{"opendir /u", "remove /u/b", "remove /u/b-refuse"}));
}

// The peak resident memory of this process, in KiB ("VmHWM").
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

TEST_F(RemoteSFTPProviderTest, ADeleteOfAFolderThatHoldsItselfStopsAtTheWalksBoundsBeforeRemovingAnything)
{
    const struct {
        const char* name;
        std::size_t nameLength;
        std::size_t foldersListed;
    } cases[] = {
        // "/n", "/n/d", … "/n" followed by 255 "/d": the depth bound.
        {"depth", 1, 256},
        // "/n" followed by 20 names of 200 characters is 4,022 bytes long; one
        // more would pass 4,096: the path bound.
        {"path length", 200, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(testing::fakeServerCommand({"self-nesting", std::to_string(c.nameLength)}));
        FileEntry nested;
        nested.name = "n";
        nested.path = "/n";
        nested.isDirectory = true;
        const long peakBefore = peakResidentKiB();
        try {
            run(provider_->deleteEntry(nested));
            ADD_FAILURE() << "the walk ended";
        } catch (const FileProviderError& error) {
            EXPECT_EQ(error.kind(), FileProviderError::Kind::nestedTooDeeply);
            EXPECT_STREQ(error.what(), "the folder is nested too deeply to delete");
        }
        std::cout << "peak resident memory grew by " << peakResidentKiB() - peakBefore << " KiB\n";

        // A request after the walk marks the end of its log.
        run(provider_->exists("/end"));
        ASSERT_TRUE(waitForLog("request 17 ", 1));
        const std::string log = peer_.transport->log().text();
        EXPECT_EQ(countOf(log, "opendir "), c.foldersListed);
        EXPECT_EQ(countOf(log, "request 11 "), c.foldersListed);
        EXPECT_EQ(countOf(log, "remove "), 0u);
        EXPECT_EQ(countOf(log, "rmdir "), 0u);
        stopServer();
    }
}

TEST_F(RemoteSFTPProviderTest, ADeleteOfAFolderWhoseListingNeverEndsFailsWithTheReasonBeforeRemovingAnything)
{
    startServer(testing::fakeServerCommand({"endless-listing", "50", "8"}));
    peer_.client->setListingLimits({1000, SFTPListingLimits::kMaxNameBytes});
    FileEntry endless;
    endless.name = "n";
    endless.path = "/n";
    endless.isDirectory = true;
    try {
        run(provider_->deleteEntry(endless));
        ADD_FAILURE() << "the walk ended";
    } catch (const FileProviderError& error) {
        EXPECT_EQ(error.kind(), FileProviderError::Kind::message);
        EXPECT_STREQ(error.what(), "The folder listing is too large to show.");
    }
    run(provider_->exists("/end"));
    ASSERT_TRUE(waitForLog("request 17 ", 1));
    const std::string log = peer_.transport->log().text();
    EXPECT_EQ(countOf(log, "request 12 "), 21u) << "1,001 names come in the 21st batch of 50";
    EXPECT_EQ(countOf(log, "request 13 "), 0u);
    EXPECT_EQ(countOf(log, "request 15 "), 0u);
}

TEST_F(RemoteSFTPProviderTest, ACallGoesOnWhenTheProviderIsDroppedMeanwhile)
{
    startRealServer();
    appendBytes(root_ / "kept", "text");
    auto listing = provider_->list(root_.path().string());
    auto reading = provider_->readText(path("kept"));
    provider_.reset();
    const auto entries = run(std::move(listing));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "kept");
    EXPECT_EQ(run(std::move(reading)), "text");
}

TEST_F(RemoteSFTPProviderTest, HostileNamesAndOversizedDataFromTheServerAreRefused)
{
    startServer(testing::fakeServerCommand({"hostile-names"}));
    const auto entries = run(provider_->list("/d"));
    std::vector<std::string> paths;
    for (const auto& entry : entries) paths.push_back(entry.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/d/...", "/d/good", "/d/last"}));
    stopServer();

    startServer(testing::fakeServerCommand({"read-oversized"}));
    auto received = std::make_shared<Received>();
    try {
        run(provider_->readChunks("/f", 0, checkingConsumer(received)));
        ADD_FAILURE() << "oversized data accepted";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.status(), SFTPStatus::badMessage);
        EXPECT_EQ(error.message(), "Oversized SFTP data");
    }
    EXPECT_TRUE(received->sizes.empty());
}

// OpenSSH's sftp-server keeps names as bytes, UTF-8 or not. Each odd name has a
// neighbour named as the text shown for it (U+FFFD for what is not UTF-8):
// a request made from that text would reach the neighbour, which nothing may
// touch.
TEST_F(RemoteSFTPProviderTest, NamesThatAreNotUtf8AreListedAndReachedByTheirOwnBytes)
{
    startRealServer();
    RemoteSFTPProvider& provider = *provider_;
    const fs::path top = root_.path();
    const std::string folderName = "d\xE9j\xE0";  // Latin-1
    const std::string latin1 = "caf\xE9-latin1.txt";
    const std::string broken = "bad-\xC3\x28.txt";  // a lead byte without its follower
    const fs::path folder = top / folderName;
    fs::create_directory(folder);
    std::ofstream(folder / latin1, std::ios::binary) << "latin-1";
    std::ofstream(folder / broken, std::ios::binary) << "broken";
    const std::string latin1Shown = "caf\xEF\xBF\xBD-latin1.txt";
    const std::string brokenShown = "bad-\xEF\xBF\xBD(.txt";
    std::ofstream(folder / latin1Shown, std::ios::binary) << "neighbour 1";
    std::ofstream(folder / brokenShown, std::ios::binary) << "neighbour 2";
    ::chmod((folder / latin1Shown).c_str(), 0644);

    const auto topEntries = run(provider.list(top.string()));
    ASSERT_EQ(topEntries.size(), 1u);
    EXPECT_EQ(topEntries[0].name, folderName);
    EXPECT_TRUE(topEntries[0].isDirectory);
    const std::string folderPath = topEntries[0].path;
    EXPECT_EQ(folderPath, folder.string());

    std::map<std::string, FileEntry> listed;
    for (const auto& entry : run(provider.list(folderPath))) listed[entry.name] = entry;
    ASSERT_EQ(listed.size(), 4u);
    ASSERT_TRUE(listed.count(latin1) && listed.count(broken));
    EXPECT_EQ(listed[latin1].path, (folder / latin1).string());
    EXPECT_EQ(listed[broken].size, 6u);

    // Viewed, edited and saved, given new permissions.
    EXPECT_EQ(run(provider.readText(listed[latin1].path)), "latin-1");
    run(provider.writeText(listed[broken].path, "saved"));
    EXPECT_EQ(fileText(folder / broken), "saved");
    EXPECT_TRUE(run(provider.exists(listed[latin1].path)));
    EXPECT_EQ(run(provider.size(listed[latin1].path)), std::optional<std::uint64_t>(7));
    run(provider.setPermissions(listed[latin1].path, 0600));
    EXPECT_EQ(fs::status(folder / latin1).permissions(), fs::perms(0600));

    // Written into the folder, renamed inside it, deleted.
    run(provider.makeDirectory(joinPath(folderPath, "made")));
    EXPECT_TRUE(fs::is_directory(folder / "made"));
    run(provider.rename(listed[latin1].path, joinPath(folderPath, "renamed.txt")));
    EXPECT_EQ(fileText(folder / "renamed.txt"), "latin-1");
    EXPECT_FALSE(fs::exists(folder / latin1));
    run(provider.deleteEntry(listed[broken]));
    EXPECT_FALSE(fs::exists(folder / broken));

    EXPECT_EQ(fileText(folder / latin1Shown), "neighbour 1");
    EXPECT_EQ(fs::status(folder / latin1Shown).permissions(), fs::perms(0644));
    EXPECT_EQ(fileText(folder / brokenShown), "neighbour 2");
}

// The same streams through the "sftp" subsystem of a real sshd session.
class RemoteSFTPProviderOverSSHTest : public fixtures::SshdTest {
protected:
    void TearDown() override
    {
        if (connection_) testing::onStrand(strand_, [&] { connection_->close(); });
        fixtures::SshdTest::TearDown();
    }

    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    SSHStrand caller_ = testing::newStrand(group_);
    std::shared_ptr<SSHConnection> connection_;
};

TEST_F(RemoteSFTPProviderOverSSHTest, UploadAndDownloadThroughTheChannel)
{
    const auto key = sshd().generateClientKey();
    sshd().authorizeKey(key);
    connection_ = testing::openLoggedIn(strand_, sshd().port(), fixtures::defaultLoginUser(), key.privateKey);
    const auto channel = testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
    RemoteSFTPProvider provider(channel.client, "sshd", "sshd");

    fixtures::TempDir folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string target = (folder / "upload").string();
    constexpr std::uint64_t kSize = 10 * kMiB + 7;
    testing::runOn(caller_, provider.writeChunks(target, 0, patternSource(0, kSize)));
    EXPECT_EQ(fs::file_size(target), kSize);
    EXPECT_TRUE(startsWithPattern(target, kSize));

    for (const std::uint64_t offset : {std::uint64_t{0}, kSize / 2}) {
        auto received = std::make_shared<Received>();
        received->next = offset;
        testing::runOn(caller_, provider.readChunks(target, offset, checkingConsumer(received)));
        expectWholeChunks(*received, kSize - offset);
    }
}

TEST(SFTPReadDepthTest, ChunksForTheBytesInFlightWithinTheWindowAndTheCeiling)
{
    const struct {
        std::size_t inFlight;
        std::size_t chunkSize;
        std::size_t depth;
    } cases[] = {
        {0, fileChunkSize, sftpReadWindow},
        {2 * kMiB, fileChunkSize, sftpReadWindow},
        {4 * kMiB + 1, fileChunkSize, 16},
        {4 * kMiB, 261'120, 16},
        {1u << 30, fileChunkSize, sftpReadCeilingBytes / fileChunkSize},
        {1u << 30, sftpMinimumReadChunk, sftpReadCeilingBytes / sftpMinimumReadChunk},
        // Chunks too large for the ceiling to hold the window: the window wins.
        {1u << 30, 4 * kMiB, sftpReadWindow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sftpReadDepth(c.inFlight, c.chunkSize), c.depth) << c.inFlight << " in " << c.chunkSize;
    }
}

}  // namespace
}  // namespace orrindel
