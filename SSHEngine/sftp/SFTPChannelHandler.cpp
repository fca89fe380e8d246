#include <SSHEngine/sftp/SFTPChannelHandler.hpp>

#include <SSHEngine/SSHChannel.hpp>

#include <asio/post.hpp>

#include <utility>

namespace orrindel {
namespace {

constexpr std::size_t kLengthFieldSize = 4;

std::size_t announcedLength(ByteView bytes) noexcept
{
    return (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) | (std::size_t{bytes[2]} << 8) |
           std::size_t{bytes[3]};
}

}  // namespace

SFTPChannelHandler::SFTPChannelHandler(std::shared_ptr<SFTPResponseRouter> router) : router_(std::move(router)) {}

void SFTPChannelHandler::channelAttached(const std::shared_ptr<SSHChannel>& channel)
{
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
    if (broken_) return data.size();
    if (accumulator_.empty()) {
        // Whole packets are decoded straight from the channel's bytes; only
        // an unfinished tail is copied.
        const std::size_t used = cutPackets(data);
        if (!broken_) accumulator_.assign(data.begin() + static_cast<std::ptrdiff_t>(used), data.end());
    } else {
        accumulator_.insert(accumulator_.end(), data.begin(), data.end());
        const std::size_t used = cutPackets(accumulator_);
        accumulator_.erase(accumulator_.begin(), accumulator_.begin() + static_cast<std::ptrdiff_t>(used));
    }
    if (broken_ || accumulator_.empty()) {
        Bytes().swap(accumulator_);
    } else if (accumulator_.size() >= kLengthFieldSize) {
        accumulator_.reserve(kLengthFieldSize + announcedLength(accumulator_));
    }
    return data.size();
}

void SFTPChannelHandler::channelEndOfData()
{
    if (broken_) return;
    breakStream(SFTPError::channelClosed());
}

void SFTPChannelHandler::channelClosed()
{
    Bytes().swap(accumulator_);
    router_->deliverClosed();
}

std::size_t SFTPChannelHandler::cutPackets(ByteView bytes)
{
    std::size_t used = 0;
    while (!broken_ && bytes.size() - used >= kLengthFieldSize) {
        const std::size_t length = announcedLength(bytes.subspan(used));
        if (length > kMaxFrameLength) {
            breakStream(SFTPError::oversizedMessage(length));
            break;
        }
        if (bytes.size() - used - kLengthFieldSize < length) break;
        const ByteView body = bytes.subspan(used + kLengthFieldSize, length);
        used += kLengthFieldSize + length;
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

void SFTPChannelHandler::breakStream(SFTPError reason)
{
    broken_ = true;
    router_->deliverClosed(std::move(reason));
    if (closer_) closer_();
}

}  // namespace orrindel
