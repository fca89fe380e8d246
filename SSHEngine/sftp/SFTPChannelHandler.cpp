#include <SSHEngine/sftp/SFTPChannelHandler.hpp>

#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/sftp/SFTPPacketType.hpp>
#include <SSHEngine/sftp/SFTPReader.hpp>

#include <asio/post.hpp>

#include <algorithm>
#include <utility>

namespace orrindel {
namespace {

constexpr std::size_t kLengthFieldSize = 4;
// Length, type, id and byte count: where the bytes of a DATA reply begin.
constexpr std::size_t kDataHeaderSize = 13;
// Length, type and id.
constexpr std::size_t kDataIdOffset = 5;
// What a DATA packet's length covers besides its bytes: type, id and count.
constexpr std::size_t kDataFieldsSize = 9;
// The held bytes of unfinished packets keep their buffer up to this size;
// a larger one (a long listing) is given back once its packet is cut.
constexpr std::size_t kKeptPartialCapacity = 64u << 10;

std::size_t announcedLength(ByteView bytes) noexcept
{
    return (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) |
           std::size_t{bytes[3]};
}

// The front of a DATA reply, its header complete.
bool isDataReply(ByteView head) noexcept
{
    return head.size() >= kDataHeaderSize && head[kLengthFieldSize] == static_cast<std::uint8_t>(SFTPPacketType::data);
}

// The front of an unfinished DATA reply: its bytes can go to their own
// buffer as they come.
bool startsDataReply(ByteView head) noexcept
{
    return isDataReply(head) && kLengthFieldSize + announcedLength(head) > head.size();
}

}  // namespace

SFTPChannelHandler::SFTPChannelHandler(std::shared_ptr<SFTPResponseRouter> router) : router_(std::move(router)) {}

void SFTPChannelHandler::channelAttached(const std::shared_ptr<SSHChannel>& channel)
{
    channel->tuneReceiveWindow(kReceiveWindow, kReceiveWindow);
    // channelData runs inside libssh, which must not be re-entered: the
    // close goes through the strand.
    setCloser([weak = std::weak_ptr<SSHChannel>(channel)] {
        auto target = weak.lock();
        if (!target) return;
        asio::post(target->strand(), [weak] {
            if (auto open = weak.lock()) open->close();
        });
    });
}

std::size_t SFTPChannelHandler::channelData(ByteView data, bool)
{
    const std::size_t size = data.size();
    while (!data.empty() && !broken_) {
        if (incoming_) {
            data = continueData(data);
        } else if (!partial_.empty()) {
            data = continuePacket(data);
        } else {
            data = startPackets(data);
        }
    }
    return size;
}

ByteView SFTPChannelHandler::startPackets(ByteView bytes)
{
    const std::size_t used = cutPackets(bytes);
    if (broken_) return {};
    const ByteView tail = bytes.subspan(used);
    if (startsDataReply(tail)) return beginData(tail);
    partial_.assign(tail.begin(), tail.end());
    return {};
}

ByteView SFTPChannelHandler::continuePacket(ByteView bytes)
{
    // Only the bytes this packet still needs: what follows it is cut from
    // the channel's bytes directly. Of a DATA reply only the header is
    // gathered here.
    std::size_t goal = kLengthFieldSize;
    if (partial_.size() >= kLengthFieldSize) {
        const std::size_t total = kLengthFieldSize + announcedLength(partial_);
        goal = partial_.size() < kDataHeaderSize ? std::min(total, kDataHeaderSize) : total;
    }
    const std::size_t taken = std::min(goal - partial_.size(), bytes.size());
    partial_.insert(partial_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    bytes = bytes.subspan(taken);
    if (partial_.size() < goal) return bytes;
    if (refusedLength(partial_)) return {};
    if (startsDataReply(partial_)) {
        // The held bytes end with the header: nothing after it is left over.
        beginData(partial_);
        releasePartial();
        return bytes;
    }
    if (partial_.size() == kLengthFieldSize + announcedLength(partial_)) {
        cutPackets(partial_);
        if (!broken_) releasePartial();
    }
    return bytes;
}

ByteView SFTPChannelHandler::beginData(ByteView packet)
{
    const std::size_t length = announcedLength(packet);
    SFTPReader header(packet.subspan(kDataIdOffset, kDataHeaderSize - kDataIdOffset));
    const std::uint32_t id = header.readUInt32();
    const std::size_t count = header.readUInt32();
    if (count > length - kDataFieldsSize) {
        breakStream(SFTPError::malformedMessage());
        return {};
    }
    incoming_.emplace(IncomingData{id, router_->dataBuffer(id, count), count, length - kDataFieldsSize - count});
    return continueData(packet.subspan(kDataHeaderSize));
}

ByteView SFTPChannelHandler::continueData(ByteView bytes)
{
    IncomingData& data = *incoming_;
    const std::size_t copied = std::min(data.missing, bytes.size());
    data.bytes.insert(data.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(copied));
    data.missing -= copied;
    bytes = bytes.subspan(copied);
    const std::size_t skipped = std::min(data.trailing, bytes.size());
    data.trailing -= skipped;
    bytes = bytes.subspan(skipped);
    if (data.missing == 0 && data.trailing == 0) {
        SFTPResponse::Data complete{data.id, std::move(data.bytes)};
        incoming_.reset();
        router_->deliver({std::move(complete)});
    }
    return bytes;
}

void SFTPChannelHandler::channelEndOfData()
{
    if (broken_) return;
    breakStream(SFTPError::channelClosed());
}

void SFTPChannelHandler::channelClosed()
{
    Bytes().swap(partial_);
    incoming_.reset();
    router_->deliverClosed();
}

std::size_t SFTPChannelHandler::cutPackets(ByteView bytes)
{
    std::size_t used = 0;
    while (!broken_ && bytes.size() - used >= kLengthFieldSize) {
        if (refusedLength(bytes.subspan(used))) break;
        const std::size_t length = announcedLength(bytes.subspan(used));
        if (bytes.size() - used - kLengthFieldSize < length) break;
        const ByteView packet = bytes.subspan(used, kLengthFieldSize + length);
        used += packet.size();
        if (isDataReply(packet)) {
            // Whole: delivered at once, through the same buffer as a reply in pieces.
            beginData(packet);
            continue;
        }
        const ByteView body = packet.subspan(kLengthFieldSize);
        SFTPResponse response;
        try {
            response = SFTPResponse::decode(body);
        } catch (const SFTPError&) {
            breakStream(SFTPError::malformedMessage());
            break;
        }
        router_->deliver(std::move(response));
    }
    return used;
}

bool SFTPChannelHandler::refusedLength(ByteView packet)
{
    const std::size_t length = announcedLength(packet);
    if (length <= kMaxFrameLength) return false;
    breakStream(SFTPError::oversizedMessage(length));
    return true;
}

void SFTPChannelHandler::releasePartial()
{
    if (partial_.capacity() > kKeptPartialCapacity) {
        Bytes().swap(partial_);
    } else {
        partial_.clear();
    }
}

void SFTPChannelHandler::breakStream(SFTPError reason)
{
    broken_ = true;
    Bytes().swap(partial_);
    incoming_.reset();
    router_->deliverClosed(std::move(reason));
    if (closer_) closer_();
}

}  // namespace orrindel
