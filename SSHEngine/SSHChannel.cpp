#include <SSHEngine/SSHChannel.hpp>

#include <SSHEngine/SSHConnection.hpp>

#include <asio/post.hpp>

#include <algorithm>
#include <memory>
#include <utility>

namespace orrindel {
namespace {

// ssh_channel_close answers SSH_AGAIN while its EOF or CLOSE is still being
// flushed and sends the next part on the following call: three calls suffice.
constexpr int kCloseAttempts = 4;

// The window libssh grants by itself, topping it up to this whenever less
// than half of it is left; a tuned window never goes below it.
constexpr std::size_t kLibsshWindow = 1'280'000;

}  // namespace

SSHChannel::SSHChannel(std::weak_ptr<SSHConnection> connection, SSHStrand strand, ssh_channel handle,
                       std::shared_ptr<ChannelSink> sink)
    : connection_(std::move(connection)), strand_(std::move(strand)), handle_(handle), sink_(std::move(sink))
{
    // Installed before any open request: data can arrive before the open
    // call returns.
    callbacks_.userdata = this;
    callbacks_.channel_data_function = &SSHChannel::onData;
    callbacks_.channel_eof_function = &SSHChannel::onEof;
    callbacks_.channel_close_function = &SSHChannel::onClose;
    callbacks_.channel_exit_status_function = &SSHChannel::onExitStatus;
    callbacks_.channel_exit_signal_function = &SSHChannel::onExitSignal;
    ssh_callbacks_init(&callbacks_);
    ssh_set_channel_callbacks(handle_, &callbacks_);
}

SSHChannel::~SSHChannel() = default;

void SSHChannel::write(Bytes data)
{
    if (ended_ || eofRequested_ || closeRequested_) return;
    requireStrand(strand_);
    queuedBytes_ += data.size();
    queue_.push_back(std::move(data));
    flushQueue();
    afterLibsshCalls();
}

std::size_t SSHChannel::writeSome(ByteView data)
{
    if (ended_ || !open_ || eofRequested_ || closeRequested_ || !queue_.empty() || data.empty()) return 0;
    requireStrand(strand_);
    // A closed window would only make libssh poll the socket for nothing.
    if (ssh_channel_window_size(handle_) == 0) {
        wantsWritable_ = true;
        return 0;
    }
    const int written = ssh_channel_write(handle_, data.data(), static_cast<uint32_t>(data.size()));
    afterLibsshCalls();
    if (written == SSH_ERROR) {
        writeFailed();
        return 0;
    }
    if (static_cast<std::size_t>(written) < data.size()) wantsWritable_ = true;
    return static_cast<std::size_t>(written);
}

void SSHChannel::sendEof()
{
    if (ended_ || eofRequested_) return;
    requireStrand(strand_);
    eofRequested_ = true;
    flushQueue();
    afterLibsshCalls();
}

void SSHChannel::close()
{
    // An ended channel needs no strand: the connection's destructor ends
    // channels on whatever thread drops it, and their sinks may answer.
    if (ended_ || closeRequested_) return;
    requireStrand(strand_);
    closeRequested_ = true;
    flushQueue();
    afterLibsshCalls();
}

void SSHChannel::resume()
{
    if (ended_ || !paused_) return;
    requireStrand(strand_);
    auto self = shared_from_this();
    auto sink = sink_;
    pulling_ = true;
    const int available = ssh_channel_poll(handle_, 0);
    if (available > 0) {
        Bytes pulled(static_cast<std::size_t>(available));
        const int read = ssh_channel_read_nonblocking(handle_, pulled.data(), static_cast<uint32_t>(available), 0);
        if (read > 0) {
            pulled.resize(static_cast<std::size_t>(read));
            noteTaken(pulled.size());
            sink->channelData(pulled, true);
        }
    }
    pulling_ = false;
    paused_ = false;
    growReceiveWindow();
    afterLibsshCalls();
    deliverEvents();
}

void SSHChannel::requestResume()
{
    asio::post(strand_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->resume();
    });
}

void SSHChannel::tuneReceiveWindow(std::size_t floor, std::size_t ceiling)
{
    receiveGauge_.emplace(std::max(floor, kLibsshWindow), ceiling);
}

void SSHChannel::markOpen()
{
    open_ = true;
    flushQueue();
}

void SSHChannel::service()
{
    requireStrand(strand_);
    if (ended_) return;
    auto self = shared_from_this();
    flushQueue();
    if (ended_) return;
    if (wantsWritable_ && queue_.empty()) {
        wantsWritable_ = false;
        auto sink = sink_;
        sink->channelWritable();
    }
    growReceiveWindow();
    deliverEvents();
}

void SSHChannel::end()
{
    if (ended_) return;
    ended_ = true;
    open_ = false;
    queue_.clear();
    queuedBytes_ = 0;
    if (handle_ != nullptr) {
        ssh_remove_channel_callbacks(handle_, &callbacks_);
        ssh_channel_free(handle_);
        handle_ = nullptr;
    }
    if (auto sink = std::move(sink_)) sink->channelClosed();
}

void SSHChannel::flushQueue()
{
    if (ended_ || !open_) return;
    while (!queue_.empty()) {
        Bytes& front = queue_.front();
        if (front.empty()) {
            // libssh refuses a null pointer even for no bytes.
            static const std::uint8_t nothing = 0;
            if (ssh_channel_write(handle_, &nothing, 0) == SSH_ERROR) return writeFailed();
            queue_.pop_front();
            continue;
        }
        // A closed window would only make libssh poll the socket for nothing.
        if (ssh_channel_window_size(handle_) == 0) break;
        const std::size_t remaining = front.size() - frontOffset_;
        const int written = ssh_channel_write(handle_, front.data() + frontOffset_, static_cast<uint32_t>(remaining));
        if (written == SSH_ERROR) return writeFailed();
        if (written == 0) break;  // the peer's window is closed, or a key exchange runs
        frontOffset_ += static_cast<std::size_t>(written);
        queuedBytes_ -= static_cast<std::size_t>(written);
        if (frontOffset_ == front.size()) {
            queue_.pop_front();
            frontOffset_ = 0;
        }
    }
    if (!queue_.empty()) return;
    if (eofRequested_ && !eofSent_) sendEofNow();
    if (closeRequested_ && !closeSent_) sendCloseNow();
}

void SSHChannel::deliverEvents()
{
    if (ended_ || paused_) return;
    auto self = shared_from_this();
    if (remoteEof_ && !eofDelivered_) {
        eofDelivered_ = true;
        auto sink = sink_;
        sink->channelEndOfData();
        if (ended_ || paused_) return;
    }
    if (!remoteClosed_) return;
    // The peer is gone: what is still queued can never be sent.
    queue_.clear();
    queuedBytes_ = 0;
    if (!closeSent_) {
        closeRequested_ = true;
        sendCloseNow();
    }
    end();
}

void SSHChannel::sendEofNow()
{
    eofSent_ = true;
    // SSH_AGAIN means queued in libssh; it goes out with the next flush.
    ssh_channel_send_eof(handle_);
}

void SSHChannel::sendCloseNow()
{
    closeSent_ = true;
    for (int attempt = 0; attempt < kCloseAttempts; ++attempt) {
        if (ssh_channel_close(handle_) != SSH_AGAIN) break;
    }
}

void SSHChannel::writeFailed()
{
    // The channel is closed under us or the transport failed; the peer's
    // close or the connection's loss ends the channel.
    queue_.clear();
    queuedBytes_ = 0;
    if (!closeSent_) {
        closeRequested_ = true;
        sendCloseNow();
    }
    scheduleService();
}

void SSHChannel::growReceiveWindow()
{
    if (!receiveGauge_ || ended_ || !open_ || paused_ || remoteEof_ || closeSent_) return;
    const std::size_t target = receiveGauge_->target();
    const std::uint64_t left = grantedLimit_ > taken_ ? grantedLimit_ - taken_ : 0;
    // Topped up once a quarter of it has been used: libssh's own top-up (at
    // half of its window) never comes into play, and adjustments stay few.
    if (windowGranted_ && left + target / 4 > target) return;
    // libssh grants the peer what one read asks for, less what it holds. The
    // sink took everything (the channel is not paused), so libssh holds
    // nothing, and the read copies only bytes that arrive during the call and
    // that the sink then declines; room for everything asked is reserved all
    // the same (left untouched, it never becomes resident).
    const auto room = std::make_unique_for_overwrite<std::uint8_t[]>(target);
    const auto now = InFlightGauge::Clock::now();
    if (windowGranted_ && !windowProbe_) windowProbe_ = WindowProbe{now, grantedLimit_};
    const std::uint64_t base = taken_;
    const int read = ssh_channel_read_timeout(handle_, room.get(), static_cast<std::uint32_t>(target), 0, 0);
    afterLibsshCalls();
    if (read == SSH_ERROR) return;  // the pump finds out what failed
    windowGranted_ = true;
    grantedLimit_ = std::max(grantedLimit_, base + target);
    if (read > 0 && !ended_ && sink_) {
        noteTaken(static_cast<std::size_t>(read));
        auto sink = sink_;
        sink->channelData(ByteView(room.get(), static_cast<std::size_t>(read)), true);
    }
}

void SSHChannel::noteTaken(std::size_t bytes)
{
    taken_ += bytes;
    if (!receiveGauge_ || bytes == 0) return;
    const auto now = InFlightGauge::Clock::now();
    if (windowProbe_ && taken_ > windowProbe_->previousLimit) {
        receiveGauge_->roundTrip(now - windowProbe_->sentAt);
        windowProbe_.reset();
    }
    receiveGauge_->delivered(bytes, now);
}

void SSHChannel::afterLibsshCalls()
{
    if (auto connection = connection_.lock()) connection->noteLibsshActivity();
}

void SSHChannel::scheduleService()
{
    if (serviceScheduled_) return;
    serviceScheduled_ = true;
    asio::post(strand_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->serviceScheduled_ = false;
            self->service();
        }
    });
}

int SSHChannel::onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* userdata)
{
    auto* self = static_cast<SSHChannel*>(userdata);
    // stderr is consumed and dropped so the window keeps moving.
    if (isStderr != 0 || self->ended_ || !self->sink_) {
        self->noteTaken(len);
        return static_cast<int>(len);
    }
    if (self->paused_ || self->pulling_) return 0;
    const std::size_t taken =
        self->sink_->channelData(ByteView(static_cast<const std::uint8_t*>(data), len), false);
    if (taken < len) self->paused_ = true;
    self->noteTaken(taken);
    return static_cast<int>(taken);
}

void SSHChannel::onEof(ssh_session, ssh_channel, void* userdata)
{
    auto* self = static_cast<SSHChannel*>(userdata);
    self->remoteEof_ = true;
    self->peerEnded_ = true;
    self->scheduleService();
}

void SSHChannel::onClose(ssh_session, ssh_channel, void* userdata)
{
    auto* self = static_cast<SSHChannel*>(userdata);
    self->remoteEof_ = true;
    self->remoteClosed_ = true;
    self->peerEnded_ = true;
    self->scheduleService();
}

void SSHChannel::onExitStatus(ssh_session, ssh_channel, int, void* userdata)
{
    static_cast<SSHChannel*>(userdata)->peerEnded_ = true;
}

void SSHChannel::onExitSignal(ssh_session, ssh_channel, const char*, int, const char*, const char*, void* userdata)
{
    static_cast<SSHChannel*>(userdata)->peerEnded_ = true;
}

}  // namespace orrindel
