#include <SSHEngine/sftp/SFTPChannelHandler.hpp>
#include <SSHEngine/sftp/SFTPResponseRouter.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orrindel {
namespace {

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
    void SetUp() override
    {
        router_->setOnResponse([this](SFTPResponse response) { responses_.push_back(std::move(response)); });
        router_->setOnClosed([this] { ++closedCalls_; });
        handler_.setCloser([this] { ++closerCalls_; });
    }

    void feed(const Bytes& bytes) { EXPECT_EQ(handler_.channelData(bytes, false), bytes.size()); }

    std::vector<std::uint32_t> ids() const
    {
        std::vector<std::uint32_t> ids;
        for (const auto& response : responses_) ids.push_back(response.requestId().value_or(0));
        return ids;
    }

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
        EXPECT_TRUE(responses_.empty()) << i;
        feed({packet[i]});
    }
    EXPECT_EQ(responses_, (std::vector<SFTPResponse>{{SFTPResponse::Status{7, 0, ""}}}));
    EXPECT_FALSE(handler_.holdsPartialPacket());
}

TEST_F(SFTPChannelHandlerTest, CutsSeveralPacketsFromOneReadAndJoinsPacketsSplitAcrossReads)
{
    feed(joined({statusPacket(1), statusPacket(2), statusPacket(3)}));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(handler_.holdsPartialPacket());

    const Bytes next = joined({statusPacket(4), statusPacket(5)});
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
    Bytes packet{0, 0x40, 0, 0, 103, 0, 0, 0, 9, 0, 0x3F, 0xFF, 0xF7};
    packet.resize(4 + length, 0xAB);
    feed(Bytes(packet.begin(), packet.begin() + 100));
    EXPECT_TRUE(responses_.empty());
    EXPECT_TRUE(handler_.holdsPartialPacket());
    feed(Bytes(packet.begin() + 100, packet.end()));
    ASSERT_EQ(responses_.size(), 1u);
    EXPECT_EQ(std::get<SFTPResponse::Data>(responses_[0].value).data.size(), length - 9);
    EXPECT_EQ(closerCalls_, 0);
}

TEST(SFTPChannelHandlerBrokenStreamTest, StreamThatIsNotSFTPEndsThePipeAndIgnoresWhatFollows)
{
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"zero length", {0, 0, 0, 0}},
        {"unknown type", {0, 0, 0, 1, 99}},
        {"request kind", {0, 0, 0, 5, 3, 0, 0, 0, 1}},
        {"truncated status", {0, 0, 0, 5, 101, 0, 0, 0, 1}},
        {"length beyond the limit", {0, 0x40, 0, 1}},
        {"length near 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto router = std::make_shared<SFTPResponseRouter>();
        std::vector<std::uint32_t> ids;
        int closed = 0;
        int closer = 0;
        router->setOnResponse([&](SFTPResponse response) { ids.push_back(*response.requestId()); });
        router->setOnClosed([&] { ++closed; });
        SFTPChannelHandler handler(router);
        handler.setCloser([&] { ++closer; });

        const Bytes stream = joined({statusPacket(1), c.bytes, statusPacket(2)});
        EXPECT_EQ(handler.channelData(stream, false), stream.size());
        handler.channelData(statusPacket(3), false);
        handler.channelClosed();

        EXPECT_EQ(ids, std::vector<std::uint32_t>{1});
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(closer, 1);
        EXPECT_FALSE(handler.holdsPartialPacket());
    }
}

TEST(SFTPResponseRouterTest, DropsResponsesWithoutACallbackAndTellsALateSubscriberOfTheClose)
{
    SFTPResponseRouter router;
    router.deliver({SFTPResponse::Status{1, 0, ""}});
    router.deliverClosed();
    router.deliverClosed();
    int closed = 0;
    router.setOnClosed([&] { ++closed; });
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace orrindel
