// The client against FakeSFTPServer, for what a real server will not do:
// replies out of order or to nobody, replies of the wrong kind or size,
// streams that are not SFTP, hostile names, and a server that stops answering.
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <tests/SSHEngine/sftp/SFTPPipeTransport.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orrindel {
namespace {

using testing::failureOf;

using namespace std::chrono_literals;

// The server logs requests by their numeric packet type; this is the one `awaitRequest` looks for
// when a stat has been sent.
constexpr unsigned kStatType = 17;

// Gives each test scripted servers, with a client for each, and a separate strand for callers.
// Clients work on `strand_` while the tests' coroutines run on `caller_`, so requests cross from
// one strand to the other as they do for real callers.
class SFTPClientScriptedServerTest : public ::testing::Test {
protected:
    // Work that outlives its caller (a listing's background CLOSE) holds the
    // client until the pipe's end fails its wait: that must happen before
    // the event loop goes.
    void TearDown() override
    {
        for (auto& peer : peers_) EXPECT_TRUE(testing::closeAndRelease(peer)) << "the client is still held";
    }

    // Starts a server with the given script words and keeps the peer until the test ends. The
    // returned reference stays valid when further peers are started, since adding at the end of a
    // deque does not move its elements; a vector could move them. Pass false for `handshake` when
    // the test wants to call `initialize` itself.
    testing::SFTPPipePeer& start(std::vector<std::string> script, bool handshake = true)
    {
        peers_.push_back(testing::startPipePeer(strand_, testing::fakeServerCommand(std::move(script)), handshake));
        return peers_.back();
    }

    // Blocks the test's thread until the coroutine has finished on `caller_`, then returns its
    // result or throws its error.
    template <class T>
    T run(asio::awaitable<T> work)
    {
        return testing::runOn(caller_, std::move(work));
    }

    // Waits for the result, so a cancellation that never reached the coroutine would show up as a
    // hang or a normal value, not as a pass. An exception of another type leaves this function and
    // fails the test.
    static void expectCancelled(std::future<SFTPAttributes>& result)
    {
        try {
            result.get();
            ADD_FAILURE() << "not cancelled";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), asio::error::operation_aborted);
        }
    }

    // Blocks until the server has logged that request.
    static void awaitRequest(const testing::SFTPPipePeer& peer, unsigned type, unsigned id)
    {
        // The whole line must be equal, as in "request 17 1", so waiting for id 1 is not satisfied
        // by id 10.
        const std::string line = "request " + std::to_string(type) + " " + std::to_string(id);
        ASSERT_TRUE(peer.transport->log().waitForLine([&](std::string_view seen) { return seen == line; }, 30s))
            << peer.transport->log().text();
    }

    // The signal must outlive the stat, because the coroutine's slot belongs to it; the tests
    // therefore keep their signals as locals until they have read the futures.
    std::future<SFTPAttributes> cancellableStat(SFTPClient& client, asio::cancellation_signal& signal,
                                                std::string path)
    {
        return asio::co_spawn(caller_, client.stat(std::move(path)),
                              asio::bind_cancellation_slot(signal.slot(), asio::use_future));
    }

    // Signals are emitted on the strand their coroutine runs on.
    void cancel(asio::cancellation_signal& signal)
    {
        testing::onStrand(caller_, [&] { signal.emit(asio::cancellation_type::terminal); });
    }

    // Declared first, so it is destroyed last: the strands and the peers that run on it go before
    // it does.
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    SSHStrand caller_ = testing::newStrand(group_);
    std::deque<testing::SFTPPipePeer> peers_;
};

// Path "/7" is answered with size 7, so a reply handed to the wrong request shows as a wrong
// number. The requests alternate between two strands, which also mixes the order in which they get
// their ids.
TEST_F(SFTPClientScriptedServerTest, RepliesInReverseOrderReachTheirOwnRequests)
{
    constexpr int kRequests = 50;
    auto& client = *start({"reverse", std::to_string(kRequests)}).client;
    SSHStrand callers[] = {testing::newStrand(group_), testing::newStrand(group_)};
    std::vector<std::future<SFTPAttributes>> stats;
    for (int i = 0; i < kRequests; ++i) {
        // Every request is started before the first is awaited; awaiting them one by one would
        // leave a single request in flight and no order to reverse.
        stats.push_back(asio::co_spawn(callers[i % 2], client.stat("/" + std::to_string(i)), asio::use_future));
    }
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(stats[i].get().size, static_cast<std::uint64_t>(i));
}

// Three requests one after another, then twenty together: a surplus reply must neither complete a
// later request nor upset the ones still waiting.
TEST_F(SFTPClientScriptedServerTest, RepliesToUnknownIdsRepeatedRepliesAndExtraVersionsAreDropped)
{
    auto& client = *start({"extra-replies"}).client;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(run(client.stat("/" + std::to_string(i))).size, std::uint64_t(i));
    std::vector<std::future<SFTPAttributes>> stats;
    for (int i = 0; i < 20; ++i) stats.push_back(asio::co_spawn(caller_, client.stat("/" + std::to_string(i)), asio::use_future));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(stats[i].get().size, static_cast<std::uint64_t>(i));
}

// Every request of a case gets the same scripted reply, so one client shows how each operation
// reads it. What counts as an error depends on the operation: a status 0 is success for mkdir, an
// empty result for stat, and a failure where a handle or a name is needed.
TEST_F(SFTPClientScriptedServerTest, EachOperationReadsTheRepliesItDoesNotExpect)
{
    // Any bytes will do as a handle, because the scripted reply does not depend on it.
    const Bytes handle = bytesOf("h");
    const struct {
        const char* name;
        const char* reply;  // type byte, then the fields after the id
        std::function<void(SFTPClient&)> check;
    } cases[] = {
        {"DATA longer than asked", "67 00000005 0102030405",
         [&](SFTPClient& c) {
             // The reply carries five bytes. Asked for four it is refused, and the same reply is
             // accepted when five are asked for, so the refusal concerns one request and not the
             // channel.
             EXPECT_EQ(failureOf([&] { run(c.read(handle, 0, 4)); }),
                       SFTPError(SFTPStatus::badMessage, "Oversized SFTP data"));
             // The channel stays usable.
             EXPECT_EQ(run(c.read(handle, 0, 5)), (Bytes{1, 2, 3, 4, 5}));
         }},
        {"status 0 with a message", "65 00000000 00000004 626f6f6d 00000000",
         [&](SFTPClient& c) {
             // 62 6f 6f 6d spells "boom". Realpath needs a name, so even status 0 is thrown as an
             // error, and it keeps the server's code and text.
             const SFTPError realpath = failureOf([&] { run(c.realpath(".")); });
             EXPECT_EQ(realpath, SFTPError(SFTPStatus::ok, "boom"));
             EXPECT_STREQ(realpath.what(), "boom");
             EXPECT_EQ(run(c.stat("/x")), SFTPAttributes{});
             // An open needs a handle. A status 0 brings none, so the client reports a failure
             // with its own text instead of passing on "ok" and "boom".
             EXPECT_EQ(failureOf([&] { run(c.openForReading("/x")); }), SFTPError(SFTPStatus::failure, "open failed"));
             EXPECT_EQ(failureOf([&] { run(c.openForWriting("/x", true)); }),
                       SFTPError(SFTPStatus::failure, "open failed"));
             // No data came and no error was reported, so the read counts as being at the end of
             // the file.
             EXPECT_EQ(run(c.read(handle, 0, 4)), std::nullopt);
             // The request that opens the folder is answered by the same status 0, so there is no
             // handle to list from and the listing is empty.
             EXPECT_TRUE(run(c.listDirectory("/x")).empty());
             EXPECT_EQ(run(c.freeSpace("/")), std::nullopt);
             run(c.mkdir("/x"));
         }},
        {"status 0 without a message", "65 00000000 00000000 00000000",
         [&](SFTPClient& c) {
             EXPECT_STREQ(failureOf([&] { run(c.realpath(".")); }).what(), "The server reported an error.");
         }},
        {"status 42", "65 0000002a 00000003 6f6464 00000000",
         [&](SFTPClient& c) {
             // 0x2a is 42, a code the client does not know; it becomes a plain failure but keeps
             // the server's text, "odd".
             const SFTPError odd(SFTPStatus::failure, "odd");
             EXPECT_EQ(failureOf([&] { run(c.mkdir("/x")); }), odd);
             EXPECT_EQ(failureOf([&] { run(c.rename("/x", "/y")); }), odd);
             EXPECT_EQ(failureOf([&] { run(c.realpath(".")); }), odd);
             EXPECT_EQ(failureOf([&] { run(c.read(handle, 0, 4)); }), odd);
             EXPECT_EQ(failureOf([&] { run(c.write(handle, 0, Bytes{1})); }), odd);
             EXPECT_EQ(run(c.freeSpace("/")), std::nullopt);
             // Closing ignores a refusal: a caller that is finished with a handle has nothing left
             // to do about it.
             run(c.closeHandle(handle));
         }},
        {"status eof", "65 00000001 00000000 00000000",
         [&](SFTPClient& c) {
             // The same status means two things: for a read it is the ordinary end of the file,
             // while for opening a folder it is an error, thrown with its status kept.
             EXPECT_EQ(run(c.read(handle, 0, 4)), std::nullopt);
             EXPECT_EQ(failureOf([&] { run(c.listDirectory("/x")); }).status(), SFTPStatus::eof);
         }},
        {"status op-unsupported", "65 00000008 00000000 00000000",
         [&](SFTPClient& c) { EXPECT_EQ(run(c.freeSpace("/")), std::nullopt); }},
        {"a handle whatever was asked", "66 00000001 68",
         [&](SFTPClient& c) {
             // A reply of the wrong kind fails the one request it answers. Realpath has its own
             // text for this, and free space, being optional information, reports that it has
             // none.
             const SFTPError unexpected(SFTPStatus::failure, "Unexpected response");
             EXPECT_EQ(failureOf([&] { run(c.stat("/x")); }), unexpected);
             EXPECT_EQ(failureOf([&] { run(c.remove("/x")); }), unexpected);
             EXPECT_EQ(failureOf([&] { run(c.read(handle, 0, 4)); }), unexpected);
             EXPECT_EQ(failureOf([&] { run(c.realpath(".")); }), SFTPError(SFTPStatus::failure, "realpath failed"));
             EXPECT_EQ(run(c.freeSpace("/")), std::nullopt);
         }},
        {"a name without entries", "68 00000000",
         [&](SFTPClient& c) {
             EXPECT_EQ(failureOf([&] { run(c.realpath(".")); }), SFTPError(SFTPStatus::failure, "realpath failed"));
         }},
        {"statvfs", "c9 0000000000000001 0000000000001000 0000000000000003 0000000000000004 000000000000000a",
         [&](SFTPClient& c) { EXPECT_EQ(run(c.freeSpace("/")), 40960u); }},
        {"statvfs one byte short", "c9 0000000000000001 0000000000001000 0000000000000003 0000000000000004 0000000000000a",
         [&](SFTPClient& c) { EXPECT_EQ(run(c.freeSpace("/")), std::nullopt); }},
        {"statvfs beyond 64 bits", "c9 0000000000000001 0000000100000000 0000000000000003 0000000000000004 0000000200000000",
         [&](SFTPClient& c) { EXPECT_EQ(run(c.freeSpace("/")), std::numeric_limits<std::uint64_t>::max()); }},
    };
    // The statvfs cases multiply the second and the fifth number: 0x1000 times 0xa is 4096 times
    // 10, or 40960. In the last case 2^32 times 2^33 is 2^65, which does not fit in 64 bits, so
    // the largest value is returned instead of a wrapped one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply;
        // The spaces in the table are for the reader; the server gets the hex digits without them.
        for (const char* digit = c.reply; *digit != '\0'; ++digit) {
            if (*digit != ' ') reply += *digit;
        }
        // A fresh server and client for each case, so no state carries over. The peers stay in
        // `peers_` until `TearDown`, which keeps the client alive while the check runs.
        c.check(*start({"+statvfs@openssh.com=2", "reply", reply}).client);
    }
}

TEST_F(SFTPClientScriptedServerTest, FreeSpaceIsAskedOnlyOfAServerThatAnnouncedStatvfs)
{
    constexpr unsigned kExtendedType = 200;
    const char* statvfsReply = "c9 0000000000000001 0000000000001000 0000000000000003 0000000000000004 000000000000000a";
    std::string reply;
    for (const char* digit = statvfsReply; *digit != '\0'; ++digit) {
        if (*digit != ' ') reply += *digit;
    }
    auto& plain = start({"+posix-rename@openssh.com=1", "reply", reply});
    EXPECT_EQ(plain.client->serverExtensions(), (std::vector<SFTPExtension>{{"posix-rename@openssh.com", "1"}}));
    EXPECT_EQ(run(plain.client->freeSpace("/")), std::nullopt);
    // A request sent after it is the first the server sees.
    run(plain.client->closeHandle(bytesOf("h")));
    // The close has id 1, so the free space call before it used no id and sent nothing. A request
    // sent by mistake would have taken id 1 itself.
    awaitRequest(plain, 4, 1);
    // Reading the log now is sound because the close has been logged, and an earlier request would
    // stand before it.
    EXPECT_EQ(plain.transport->log().text().find("request " + std::to_string(kExtendedType)), std::string::npos)
        << plain.transport->log().text();

    auto& offering = start({"+statvfs@openssh.com=2", "reply", reply});
    EXPECT_TRUE(offering.client->offersExtension(SFTPClient::kStatvfsExtension));
    EXPECT_EQ(run(offering.client->freeSpace("/")), 40960u);
    // With the extension announced, the free space request itself takes id 1.
    awaitRequest(offering, kExtendedType, 1);
}

TEST_F(SFTPClientScriptedServerTest, LimitsAreAskedDuringTheHandshakeOfAServerThatAnnouncedThemAndKeptWhenWhole)
{
    // The four numbers of the whole reply are 0x40000, 0x3fc00, 0x3fc00 and 0x100: 262,144,
    // 261,120, 261,120 and 256. A short or refused reply leaves the limits unset, and the
    // handshake succeeds all the same.
    const struct {
        const char* name;
        const char* announced;  // the VERSION's extension argument, or none
        const char* reply;
        std::optional<SFTPLimits> limits;
    } cases[] = {
        {"whole", "+limits@openssh.com=1",
         "c9 0000000000040000 000000000003fc00 000000000003fc00 0000000000000100",
         SFTPLimits{262'144, 261'120, 261'120, 256}},
        {"one byte short", "+limits@openssh.com=1",
         "c9 0000000000040000 000000000003fc00 000000000003fc00 00000000000001", std::nullopt},
        {"refused", "+limits@openssh.com=1", "65 00000008 00000000 00000000", std::nullopt},
        {"not announced", nullptr, "c9 0000000000040000 000000000003fc00 000000000003fc00 0000000000000100",
         std::nullopt},
    };
    constexpr unsigned kExtendedType = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply;
        for (const char* digit = c.reply; *digit != '\0'; ++digit) {
            if (*digit != ' ') reply += *digit;
        }
        std::vector<std::string> script{"reply", reply};
        // The announcement goes before the word "reply", as in the other scripts that use one.
        // Without it the server would still answer a limits request, so an unset result shows that
        // the client did not ask.
        if (c.announced) script.insert(script.begin(), c.announced);
        auto& peer = start(script);
        EXPECT_EQ(peer.client->serverLimits(), c.limits);
        // The first request after the handshake is the limits request, or
        // the close when none was made.
        run(peer.client->closeHandle(bytesOf("h")));
        if (c.announced) {
            // The limits request took id 1 during the handshake, so the close gets id 2. Where
            // nothing was announced the close is the first request and has id 1.
            awaitRequest(peer, kExtendedType, 1);
            awaitRequest(peer, 4, 2);
        } else {
            awaitRequest(peer, 4, 1);
        }
    }
}

TEST_F(SFTPClientScriptedServerTest, StreamThatIsNotSFTPFailsEveryWaiterWithItsReasonAndClosesThePipe)
{
    // The bytes are sent as they stand, with their own length fields: 04000000 announces
    // 67,108,864 bytes, and 0000000163 is a packet of length 1 whose type, 0x63, is 99.
    const struct {
        const char* name;
        const char* bytes;
        SFTPError reason;
    } cases[] = {
        {"a frame announcing 64 MiB", "04000000", SFTPError::oversizedMessage(67108864)},
        {"a frame of length 0", "00000000", SFTPError::malformedMessage()},
        {"an unknown packet type", "0000000163", SFTPError::malformedMessage()},
        {"a request kind", "000000050300000001", SFTPError::malformedMessage()},
        {"names claimed, none sent", "000000096800000001 0000ffff", SFTPError::malformedMessage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        std::erase(bytes, ' ');
        auto& peer = start({"raw", bytes});
        std::vector<std::future<SFTPAttributes>> stats;
        // Three requests are started together, so a failure that reached one waiter and left the
        // others hanging would be seen.
        for (int i = 0; i < 3; ++i) stats.push_back(asio::co_spawn(caller_, peer.client->stat("/1"), asio::use_future));
        // The first failure and every later one tell why the channel ended.
        for (auto& stat : stats) EXPECT_EQ(failureOf([&] { stat.get(); }), c.reason);
        // These start after the channel has ended; they must get the original reason, not a
        // general "closed".
        EXPECT_EQ(failureOf([&] { run(peer.client->stat("/1")); }), c.reason);
        EXPECT_EQ(failureOf([&] { run(peer.client->listDirectory("/")); }), c.reason);
        // The server ends once its input has been closed.
        EXPECT_EQ(peer.transport->server().wait(), 0);
    }
}

TEST_F(SFTPClientScriptedServerTest, ListingNeverYieldsDotEntriesOrNamesThatLeaveTheFolder)
{
    auto& client = *start({"hostile-names"}).client;
    std::vector<std::string> names;
    for (const auto& entry : run(client.listDirectory("/d"))) names.push_back(entry.filename);
    // The names are compared as a list, so their order counts too. "..." stays, since it is an
    // ordinary name; a filter for anything that begins with two dots would lose it.
    EXPECT_EQ(names, (std::vector<std::string>{"good", "...", "last"}));
}

TEST_F(SFTPClientScriptedServerTest, AListingThatNeverEndsStopsAtItsLimitsAndClosesItsHandle)
{
    const struct {
        const char* name;
        SFTPListingLimits limits;
        // Length of each made-up name. It matters in the second case: a file name and its long
        // name take 10 bytes each, so an entry costs 20, 50 entries use exactly 1,000 and the 51st
        // goes over.
        unsigned nameLength;
        // 7 names a batch: the batch holding the first name over the limit
        // is the last one asked for.
        std::size_t readdirs;
    } cases[] = {
        {"entries: the 101st of 100", {100, 1 << 20}, 4, 15},
        {"name bytes: the 51st name pair of 20 bytes, over 1,000", {1'000'000, 1000}, 10, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& peer = start({"endless-listing", "7", std::to_string(c.nameLength)});
        // Set before the listing starts, so that the small limits apply to it from the first
        // batch.
        peer.client->setListingLimits(c.limits);
        EXPECT_EQ(failureOf([&] { run(peer.client->listDirectory("/d")); }), SFTPError::listingTooLarge());
        EXPECT_EQ(SFTPError::listingTooLarge().userMessage(), "The folder listing is too large to show.");
        // The close is sent in the background and may come after the listing's error, so the test
        // waits for its log line instead of looking once.
        ASSERT_TRUE(peer.transport->log().waitForLine(
            [](std::string_view line) { return line.starts_with("request 4 "); }, 30s))
            << "the folder's handle is closed";
        // The client still serves, and asked for no batch after the limit.
        EXPECT_EQ(run(peer.client->stat("/5")).size, 5u);
        const std::string log = peer.transport->log().text();
        std::size_t readdirs = 0;
        for (std::string_view text = log; !text.empty();) {
            // A last line without a newline ends at the end of the text; `find` gives `npos` there
            // and `min` turns that into the size.
            const std::size_t end = std::min(text.find('\n'), text.size());
            // The space after 12 keeps types such as 120 from being counted.
            if (text.substr(0, end).starts_with("request 12 ")) ++readdirs;
            // Steps over the newline too, but never past the end, which `remove_prefix` does not
            // allow.
            text.remove_prefix(std::min(end + 1, text.size()));
        }
        EXPECT_EQ(readdirs, c.readdirs);
    }
}

TEST_F(SFTPClientScriptedServerTest, CancelledWaitReturnsAndItsLateReplyIsDropped)
{
    auto& peer = start({"hold-first"});
    asio::cancellation_signal signal;
    auto first = cancellableStat(*peer.client, signal, "/1");
    // Cancelling before the request has gone out would leave no late reply to drop, so the test
    // waits until the server has seen it.
    awaitRequest(peer, kStatType, 1);
    cancel(signal);
    expectCancelled(first);

    // The reply to the first request comes just before this one's.
    EXPECT_EQ(run(peer.client->stat("/2")).size, 2u);
    // A second request shows that the late reply did not shift later replies by one.
    EXPECT_EQ(run(peer.client->stat("/3")).size, 3u);
}

TEST_F(SFTPClientScriptedServerTest, ServerThatStopsAnsweringHoldsNobodyWhoCancelsOrWhenThePipeEnds)
{
    auto& peer = start({"silent"});
    asio::cancellation_signal signals[4];
    std::vector<std::future<SFTPAttributes>> stats;
    for (unsigned i = 0; i < 4; ++i) {
        stats.push_back(cancellableStat(*peer.client, signals[i], "/" + std::to_string(i)));
        // Waiting for each request before starting the next fixes the ids: path "/0" gets id 1 and
        // "/3" gets id 4.
        awaitRequest(peer, kStatType, i + 1);
    }
    // Requests 0 and 2 are cancelled while 1 and 3 keep waiting, so a cancellation that ended its
    // neighbours would be noticed below.
    cancel(signals[0]);
    cancel(signals[2]);
    expectCancelled(stats[0]);
    expectCancelled(stats[2]);

    peer.transport->requestClose();
    // The two that were not cancelled were still waiting and now fail with the channel's end, not
    // with a cancellation error.
    EXPECT_EQ(failureOf([&] { stats[1].get(); }), SFTPError::channelClosed());
    EXPECT_EQ(failureOf([&] { stats[3].get(); }), SFTPError::channelClosed());
}

TEST_F(SFTPClientScriptedServerTest, HandshakeFailsWhenTheServerEndsBeforeItsVersion)
{
    // The helper's own handshake is turned off, because it would fail inside `start`, before the
    // test could look at the error.
    auto& peer = start({"no-version"}, false);
    EXPECT_EQ(failureOf([&] { run(peer.client->initialize()); }), SFTPError::channelClosed());
}

}  // namespace
}  // namespace orrindel
