#include <SSHEngine/LocalToSSHGlue.hpp>

#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/SSHChannel.hpp>

#include <asio/buffer.hpp>
#include <asio/error.hpp>

namespace orrindel {
namespace {

// One read at a time waits for the channel; big enough that a loopback
// sender is not held up by read calls.
constexpr std::size_t kReadSize = 256 * 1024;

}  // namespace

LocalToSSHGlue::LocalToSSHGlue(ChannelBridge& bridge)
    : bridge_(bridge), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kReadSize))
{
}

void LocalToSSHGlue::start()
{
    readMore();
}

void LocalToSSHGlue::channelWritable()
{
    if (!ended_ && begin_ < end_) push();
}

void LocalToSSHGlue::channelGone() noexcept
{
    // Nothing more can reach the peer; the read still running ends with the
    // socket.
    ended_ = true;
    begin_ = end_ = 0;
}

void LocalToSSHGlue::readMore()
{
    if (ended_ || reading_) return;
    reading_ = true;
    bridge_.local().async_read_some(asio::buffer(buffer_.get(), kReadSize),
                                    [self = bridge_.shared_from_this(), this](const std::error_code& error,
                                                                              std::size_t count) {
                                        reading_ = false;
                                        onRead(error, count);
                                    });
}

void LocalToSSHGlue::onRead(const std::error_code& error, std::size_t count)
{
    if (ended_ || error == asio::error::operation_aborted) return;
    if (error == asio::error::eof) {
        ended_ = true;
        if (auto channel = bridge_.channel()) channel->sendEof();
        bridge_.settle();
        return;
    }
    if (error) return bridge_.abort();
    if (auto* stats = bridge_.stats()) stats->addBytesUp(static_cast<std::int64_t>(count));
    begin_ = 0;
    end_ = count;
    push();
}

void LocalToSSHGlue::push()
{
    auto channel = bridge_.channel();
    if (!channel) return;
    while (begin_ < end_) {
        const std::size_t written = channel->writeSome(ByteView(buffer_.get() + begin_, end_ - begin_));
        if (written == 0) return;  // channelWritable() continues
        begin_ += written;
        if (ended_) return;
    }
    begin_ = end_ = 0;
    readMore();
}

}  // namespace orrindel
