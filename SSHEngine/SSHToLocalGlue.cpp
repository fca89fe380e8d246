/*
 * Data offered to take() is written to the local socket at once where possible; the rest either
 * stays with libssh, remembered by refused_, or is copied into pending_ when the caller insists. A
 * write wait then leads to onWritable(), which empties pending_ before it resumes the channel, so
 * bytes keep their order. started(), endOfData(), channelGone() and onWritable() lead to
 * finishIfDrained(), which ends this direction once nothing is left. ended_ is never cleared:
 * later data is discarded.
 */
#include <SSHEngine/SSHToLocalGlue.hpp>

#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/SSHChannel.hpp>

#include <asio/buffer.hpp>
#include <asio/error.hpp>

namespace orrindel {

std::size_t SSHToLocalGlue::take(ByteView data, bool mustTakeAll)
{
    // A local side that can take nothing more: keep the window moving until
    // the channel closes.
    if (ended_) return data.size();
    // Bytes already in pending_ must go out first, so new data may not overtake them with a direct
    // write.
    if (!bridge_.started() || waitingBytes() > 0) {
        if (!mustTakeAll) {
            refused_ = true;
            return 0;
        }
        hold(data);
        return data.size();
    }
    const std::size_t sent = send(data);
    if (ended_) return data.size();
    // If 1000 bytes are offered and the socket takes 600, the result is 600 and libssh keeps 400;
    // with mustTakeAll those 400 are held here and the result is 1000.
    if (sent == data.size()) return sent;
    waitWritable();
    if (!mustTakeAll) {
        refused_ = true;
        return sent;
    }
    hold(data.subspan(sent));
    return data.size();
}

void SSHToLocalGlue::started()
{
    if (refused_) {
        refused_ = false;
        if (auto channel = bridge_.channel()) channel->resume();
    }
    finishIfDrained();
}

void SSHToLocalGlue::endOfData()
{
    eof_ = true;
    finishIfDrained();
}

void SSHToLocalGlue::channelGone()
{
    gone_ = true;
    // Whatever libssh still held went with the channel.
    refused_ = false;
    finishIfDrained();
}

void SSHToLocalGlue::stop() noexcept
{
    ended_ = true;
    pending_.clear();
    pendingOffset_ = 0;
}

std::size_t SSHToLocalGlue::send(ByteView data)
{
    std::error_code error;
    const std::size_t sent = bridge_.local().write_some(asio::buffer(data.data(), data.size()), error);
    // A full socket is no failure: it falls through with nothing sent. After a real error the 0
    // means nothing by itself, so callers test ended_ first.
    if (error && error != asio::error::would_block && error != asio::error::try_again) {
        ended_ = true;
        bridge_.abortLater();
        return 0;
    }
    if (sent > 0) {
        if (auto* stats = bridge_.stats()) stats->addBytesDown(static_cast<std::int64_t>(sent));
    }
    return sent;
}

void SSHToLocalGlue::hold(ByteView data)
{
    if (pendingOffset_ == pending_.size()) {
        pending_.clear();
        pendingOffset_ = 0;
    }
    pending_.insert(pending_.end(), data.begin(), data.end());
    waitWritable();
}

void SSHToLocalGlue::waitWritable()
{
    // One wait at a time is enough, as onWritable() serves both pending_ and refused_.
    if (waiting_ || ended_) return;
    waiting_ = true;
    bridge_.local().async_wait(asio::socket_base::wait_write,
                               [self = bridge_.shared_from_this(), this](const std::error_code& error) {
                                   waiting_ = false;
                                   if (error == asio::error::operation_aborted || ended_) return;
                                   if (error) return bridge_.abort();
                                   onWritable();
                               });
}

void SSHToLocalGlue::onWritable()
{
    if (waitingBytes() > 0) {
        const std::size_t sent = send(ByteView(pending_).subspan(pendingOffset_));
        if (ended_) return;
        pendingOffset_ += sent;
        if (waitingBytes() > 0) return waitWritable();
        pending_.clear();
        pendingOffset_ = 0;
    }
    if (refused_) {
        // Cleared before resume(), because data delivered during that call may be refused or held
        // anew.
        refused_ = false;
        if (auto channel = bridge_.channel()) channel->resume();
        if (ended_ || waitingBytes() > 0) return;
    }
    finishIfDrained();
}

void SSHToLocalGlue::finishIfDrained()
{
    if (ended_ || !bridge_.started() || waitingBytes() > 0 || refused_) return;
    // A channel that is already gone skips the shutdown and goes straight to settle().
    if (eof_ && !gone_) {
        std::error_code ignored;
        bridge_.local().shutdown(asio::socket_base::shutdown_send, ignored);
    }
    if (eof_ || gone_) {
        ended_ = true;
        bridge_.settle();
    }
}

}  // namespace orrindel
