#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstddef>

namespace orrindel {

class ChannelBridge;

// The channel → local half of a bridge: writes the channel's data to the
// local socket without blocking, counting bytesDown as bytes are written.
// When the socket takes less than offered the rest stays with libssh (the
// channel pauses); once the socket is writable again the glue pulls
// everything libssh holds in one go, so at most one such pull waits here.
// The channel's EOF becomes a shutdown of the socket's sending side once
// everything before it has been written.
class SSHToLocalGlue {
public:
    explicit SSHToLocalGlue(ChannelBridge& bridge) : bridge_(bridge) {}

    std::size_t take(ByteView data, bool mustTakeAll);
    void started();
    void endOfData();
    void channelGone();
    void stop() noexcept;
    bool ended() const noexcept { return ended_; }
    std::size_t waitingBytes() const noexcept { return pending_.size() - pendingOffset_; }

private:
    std::size_t send(ByteView data);
    void hold(ByteView data);
    void waitWritable();
    void onWritable();
    void finishIfDrained();

    ChannelBridge& bridge_;
    Bytes pending_;
    std::size_t pendingOffset_ = 0;
    bool refused_ = false;
    bool waiting_ = false;
    bool eof_ = false;
    bool gone_ = false;
    bool ended_ = false;
};

}  // namespace orrindel
