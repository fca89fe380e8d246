/*
 * Feeds raw SFTP bytes to a channel handler in pieces of chosen sizes and checks which responses,
 * close reasons and closer calls come out. Bytes enter through `channelData`; the handler cuts
 * them into packets by their four-byte length field and passes decoded replies to a shared router,
 * which calls the callbacks a test has installed. Small builders make the packets by hand, so the
 * expected offsets can be worked out from the byte layout. A broken stream ends the pipe once,
 * with the first reason, and later input is ignored.
 */
#include <SSHEngine/sftp/SFTPChannelHandler.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <SSHEngine/sftp/SFTPResponseRouter.hpp>
#include <SSHEngine/sftp/SFTPTransport.hpp>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <memory>
#include <vector>

namespace orrindel {
namespace {

// Builds the shortest STATUS reply the tests use: four length bytes, then 9 covered bytes, which
// are type 101, a four-byte id and a four-byte code of 0. That makes 13 bytes in total, the figure
// behind the split offsets below. The message is left out and decodes as an empty string. The id
// must stay below 256, because a single byte carries it.
Bytes statusPacket(std::uint32_t id)
{
    return {0, 0, 0, 9, 101, 0, 0, 0, static_cast<std::uint8_t>(id), 0, 0, 0, 0};
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A handler with its router, recording what comes out of them.
class SFTPChannelHandlerTest : public ::testing::Test {
protected:
    // The callbacks capture `this`, so they write straight into the fixture's members while
    // `channelData` is still running. That is why a test can check `responses_` right after a feed
    // without waiting.
    void SetUp() override
    {
        router_->setOnResponse([this](SFTPResponse response) { responses_.push_back(std::move(response)); });
        router_->setOnClosed([this](const SFTPError&) { ++closedCalls_; });
        handler_.setCloser([this] { ++closerCalls_; });
    }

    // The handler must report the whole feed as consumed, even when it ends inside a packet,
    // because the handler itself keeps the unfinished part.
    void feed(const Bytes& bytes) { EXPECT_EQ(handler_.channelData(bytes, false), bytes.size()); }

    // A response without a request id is listed as 0, so the tests give their own packets ids from
    // 1 upwards.
    std::vector<std::uint32_t> ids() const
    {
        std::vector<std::uint32_t> ids;
        for (const auto& response : responses_) ids.push_back(response.requestId().value_or(0));
        return ids;
    }

    // Declared before `handler_`, whose initializer uses it; members are built in the order of
    // their declaration.
    std::shared_ptr<SFTPResponseRouter> router_ = std::make_shared<SFTPResponseRouter>();
    SFTPChannelHandler handler_{router_};
    std::vector<SFTPResponse> responses_;
    int closedCalls_ = 0;
    int closerCalls_ = 0;
};

TEST_F(SFTPChannelHandlerTest, PacketFedOneByteAtATimeYieldsOneResponseAfterItsLastByte)
{
    const Bytes packet = statusPacket(7);
    for (std::size_t i = 0; i < packet.size(); ++i) {
        // Checked before the byte goes in, so the last pass proves that twelve of the thirteen
        // bytes yield nothing yet.
        EXPECT_TRUE(responses_.empty()) << i;
        feed({packet[i]});
    }
    // The whole response is compared, so the id, the code and the empty message are checked
    // together.
    EXPECT_EQ(responses_, (std::vector<SFTPResponse>{{SFTPResponse::Status{7, 0, ""}}}));
    EXPECT_FALSE(handler_.holdsPartialPacket());
}

TEST_F(SFTPChannelHandlerTest, CutsSeveralPacketsFromOneReadAndJoinsPacketsSplitAcrossReads)
{
    feed(joined({statusPacket(1), statusPacket(2), statusPacket(3)}));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(handler_.holdsPartialPacket());

    const Bytes next = joined({statusPacket(4), statusPacket(5)});
    // Packet 4 takes bytes 0 to 12, so 19 bytes hold it whole plus six bytes of packet 5: its
    // length field, its type and the first byte of its id. The handler must deliver 4 at once and
    // keep the six bytes for the next feed.
    feed(Bytes(next.begin(), next.begin() + 19));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_TRUE(handler_.holdsPartialPacket());
    feed(Bytes(next.begin() + 19, next.end()));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(handler_.holdsPartialPacket());
    EXPECT_EQ(closerCalls_, 0);
}

TEST_F(SFTPChannelHandlerTest, AFrameOfExactlyTheLimitIsWaitedFor)
{
    constexpr std::size_t length = SFTPChannelHandler::kMaxFrameLength;
    // The length field reads 0x00400000, which is 4,194,304, and the DATA count reads 0x003FFFF7,
    // which is nine less: the type, id and count fields take those nine bytes. Both are written by
    // hand, so they have to change together with `kMaxFrameLength`.
    Bytes packet{0, 0x40, 0, 0, 103, 0, 0, 0, 9, 0, 0x3F, 0xFF, 0xF7};
    packet.resize(4 + length, 0xAB);
    // The first 100 bytes already show the length. A limit check that refused a frame equal to the
    // limit would close the channel here instead of waiting for the rest.
    feed(Bytes(packet.begin(), packet.begin() + 100));
    EXPECT_TRUE(responses_.empty());
    EXPECT_TRUE(handler_.holdsPartialPacket());
    feed(Bytes(packet.begin() + 100, packet.end()));
    ASSERT_EQ(responses_.size(), 1u);
    EXPECT_EQ(std::get<SFTPResponse::Data>(responses_[0].value).data.size(), length - 9);
    EXPECT_EQ(closerCalls_, 0);
}

// A DATA reply to `id` holding `payload`, with `trailing` further bytes its
// length covers (they are ignored).
Bytes dataPacket(std::uint32_t id, const Bytes& payload, std::size_t trailing = 0)
{
    // The 9 covers the type byte, the id and the count. With a payload of 300 and 2 trailing bytes
    // the length is 311 and the count 300, and the packet takes 315 bytes with its length field.
    const auto length = static_cast<std::uint32_t>(9 + payload.size() + trailing);
    const auto count = static_cast<std::uint32_t>(payload.size());
    Bytes packet{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8),  static_cast<std::uint8_t>(length),
                 103,
                 0, 0, 0, static_cast<std::uint8_t>(id),
                 static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                 static_cast<std::uint8_t>(count >> 8),  static_cast<std::uint8_t>(count)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    // The filler differs from the zeros and the payload bytes around it, which helps to spot it
    // should it leak into the data.
    packet.resize(packet.size() + trailing, 0xEE);
    return packet;
}

TEST(SFTPChannelHandlerDataTest, ADataReplyCutAnywhereArrivesWholeInABufferWithTheRoomItsRequestAsked)
{
    Bytes payload(300);
    // Multiplying by 7 modulo 256 gives 256 different values before it repeats, so a lost, doubled
    // or shifted piece changes the comparison.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    // The parts start at offsets 0, 13, 328 and 341, and the stream ends at 354. In the DATA reply
    // the length field is 13 to 16, the payload starts at 26 and the ignored tail is 326 and 327.
    // The cut at 330 falls in the length field of the STATUS reply after it, and the last packet
    // is a DATA reply with no bytes at all.
    const Bytes stream = joined({statusPacket(1), dataPacket(7, payload, 2), statusPacket(8), dataPacket(9, {})});
    const std::vector<SFTPResponse> expected{{SFTPResponse::Status{1, 0, ""}},
                                             {SFTPResponse::Data{7, payload}},
                                             {SFTPResponse::Status{8, 0, ""}},
                                             {SFTPResponse::Data{9, {}}}};
    // Where the feeds end, as offsets into the stream: inside the length
    // field, the header, the bytes and the ignored tail of the DATA reply
    // (which starts at 13), and one byte at a time.
    std::vector<std::vector<std::size_t>> cuts{{}, {15}, {25}, {26}, {27}, {13, 100, 200}, {320, 326}, {324}, {330}};
    // Cuts at 1 to 353 give 353 feeds of one byte, and the feed after the loop brings the last
    // byte.
    std::vector<std::size_t> everyByte(stream.size() - 1);
    for (std::size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = i + 1;
    cuts.push_back(everyByte);

    for (const auto& cut : cuts) {
        SCOPED_TRACE(::testing::Message() << "cuts " << cut.size() << (cut.empty() ? 0 : cut.front()));
        auto router = std::make_shared<SFTPResponseRouter>();
        std::vector<SFTPResponse> responses;
        std::vector<std::size_t> rooms;
        router->setOnResponse([&](SFTPResponse response) {
            // The capacity is read before the response is moved into the list, while the buffer is
            // still the one the handler filled.
            if (auto* data = std::get_if<SFTPResponse::Data>(&response.value)) rooms.push_back(data->data.capacity());
            responses.push_back(std::move(response));
        });
        // Stands in for a client that asked for 4096 bytes in request 7. The reply brings 300, yet
        // its buffer is to have the requested room; the other ids ask for none.
        router->setDataRoom([](std::uint32_t id, std::size_t) -> std::size_t { return id == 7 ? 4096 : 0; });
        SFTPChannelHandler handler(router);
        std::size_t from = 0;
        for (const std::size_t to : cut) {
            handler.channelData(ByteView(stream).subspan(from, to - from), false);
            from = to;
        }
        // Sends what lies behind the last cut. With an empty list of cuts this is the whole stream
        // in one feed.
        handler.channelData(ByteView(stream).subspan(from), false);

        EXPECT_EQ(responses, expected);
        ASSERT_EQ(rooms.size(), 2u);
        // A vector may reserve more than it is asked for, so this is a lower bound. `rooms[1]`
        // belongs to the empty DATA reply, for which no room was requested.
        EXPECT_GE(rooms[0], 4096u);
        EXPECT_FALSE(handler.holdsPartialPacket());
        EXPECT_FALSE(router->closed());
    }
}

TEST(SFTPChannelHandlerBrokenStreamTest, StreamThatIsNotSFTPEndsThePipeWithItsReasonAndIgnoresWhatFollows)
{
    // The length and count cases differ in when they can be refused. A packet of length 10 has one
    // byte left after its nine header bytes, so a count of 2 cannot fit. With length 256 and count
    // 256 only 247 bytes can follow, which shows from the header, before the packet is complete. A
    // length of 0x400001 is one over the limit and is refused on the length field alone.
    const struct {
        const char* name;
        Bytes bytes;
        SFTPError reason;
    } cases[] = {
        {"zero length", {0, 0, 0, 0}, SFTPError::malformedMessage()},
        {"unknown type", {0, 0, 0, 1, 99}, SFTPError::malformedMessage()},
        {"request kind", {0, 0, 0, 5, 3, 0, 0, 0, 1}, SFTPError::malformedMessage()},
        {"truncated status", {0, 0, 0, 5, 101, 0, 0, 0, 1}, SFTPError::malformedMessage()},
        {"names claimed, none sent", {0, 0, 0, 9, 104, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF}, SFTPError::malformedMessage()},
        {"data count beyond its packet", {0, 0, 0, 10, 103, 0, 0, 0, 1, 0, 0, 0, 2, 0}, SFTPError::malformedMessage()},
        {"data count beyond its unfinished packet", {0, 0, 1, 0, 103, 0, 0, 0, 1, 0, 0, 1, 0, 0},
         SFTPError::malformedMessage()},
        {"length beyond the limit", {0, 0x40, 0, 1}, SFTPError::oversizedMessage(0x400001)},
        {"length near 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF}, SFTPError::oversizedMessage(0xFFFFFFFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto router = std::make_shared<SFTPResponseRouter>();
        std::vector<std::uint32_t> ids;
        std::vector<SFTPError> reasons;
        int closer = 0;
        router->setOnResponse([&](SFTPResponse response) { ids.push_back(*response.requestId()); });
        router->setOnClosed([&](const SFTPError& reason) { reasons.push_back(reason); });
        SFTPChannelHandler handler(router);
        handler.setCloser([&] { ++closer; });

        // The broken bytes lie between two good packets: status 1 must still be delivered, while
        // status 2, from the same read, must not.
        const Bytes stream = joined({statusPacket(1), c.bytes, statusPacket(2)});
        // The handler takes the whole read even though it gives up in the middle of it.
        EXPECT_EQ(handler.channelData(stream, false), stream.size());
        handler.channelData(statusPacket(3), false);
        // The channel's own end comes after the stream failed, and must not report a second reason
        // or replace the first.
        handler.channelClosed();

        EXPECT_EQ(ids, std::vector<std::uint32_t>{1});
        EXPECT_EQ(reasons, std::vector<SFTPError>{c.reason});
        // The closer runs once, although more data and the channel's end follow the failure.
        EXPECT_EQ(closer, 1);
        EXPECT_FALSE(handler.holdsPartialPacket());
    }
    EXPECT_STREQ(SFTPError::oversizedMessage(67108864).what(),
                 "The server sent a message too large to accept (67108864 bytes); the file session was closed.");
    EXPECT_STREQ(SFTPError::malformedMessage().what(),
                 "The server sent a malformed message; the file session was closed.");
}

// A transport whose strand is a bare io_context the test runs by hand.
class ManualTransport final : public SFTPTransport {
public:
    explicit ManualTransport(asio::io_context& context) : strand_(asio::make_strand(context)) {}
    asio::any_io_executor strand() const override { return strand_; }
    // Accepts the bytes and discards them, so nothing ever answers the client.
    bool write(Bytes) override { return true; }

private:
    asio::strand<asio::io_context::executor_type> strand_;
};

TEST(SFTPChannelHandlerBurstTest, RepliesOfOneReadAreHandledAsTheyAreDecodedNotQueued)
{
    asio::io_context context;
    auto router = std::make_shared<SFTPResponseRouter>();
    SFTPChannelHandler handler(router);
    const auto client = SFTPClient::create(std::make_shared<ManualTransport>(context), router);
    context.poll();

    // 100,000 replies to requests nobody made, each claiming nothing, in
    // one read: each is dropped as it is decoded.
    constexpr std::uint32_t kReplies = 100'000;
    Bytes burst;
    for (std::uint32_t id = 1; id <= kReplies; ++id) {
        // Type 104 with an entry count of 0, 13 bytes in all. The id is spread over four bytes
        // because it passes 255: 100,000 is 0x000186A0, sent as 0, 1, 134, 160.
        const Bytes name{0, 0, 0, 9, 104, static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                         static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0, 0, 0};
        burst.insert(burst.end(), name.begin(), name.end());
    }
    EXPECT_EQ(handler.channelData(burst, false), burst.size());
    EXPECT_EQ(context.poll(), 0u) << "decoded replies were left waiting";
    EXPECT_FALSE(router->closed());
}

// Both orders in which the router and its subscriber can meet: a response delivered before anyone
// listens is lost, but the close is remembered.
TEST(SFTPResponseRouterTest, DropsResponsesWithoutACallbackAndTellsALateSubscriberOfTheClose)
{
    SFTPResponseRouter router;
    router.deliver({SFTPResponse::Status{1, 0, ""}});
    router.deliverClosed(SFTPError::malformedMessage());
    // A second close, without a reason of its own, must not overwrite the first one.
    router.deliverClosed();
    std::vector<SFTPError> reasons;
    router.setOnClosed([&](const SFTPError& reason) { reasons.push_back(reason); });
    // The callback runs within `setOnClosed`, and once, although the close was delivered twice.
    EXPECT_EQ(reasons, std::vector<SFTPError>{SFTPError::malformedMessage()});
}

}  // namespace
}  // namespace orrindel
