#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>

namespace orrindel {

class ChannelBridge;

// The local → channel half of a bridge: reads the local socket, counts
// bytesUp per read, and writes to the channel what its window takes. It
// reads again only once the channel has taken the whole previous read, so at
// most one read waits here. The local EOF becomes the channel's EOF while
// the other direction keeps flowing.
class LocalToSSHGlue {
public:
    explicit LocalToSSHGlue(ChannelBridge& bridge);

    void start();
    void channelWritable();
    void channelGone() noexcept;
    void stop() noexcept { ended_ = true; }
    bool ended() const noexcept { return ended_; }

private:
    void readMore();
    void onRead(const std::error_code& error, std::size_t count);
    void push();

    ChannelBridge& bridge_;
    // Left uninitialised: a connection that carries a few bytes (one
    // request through a SOCKS forward) touches only the pages they fill.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool reading_ = false;
    bool ended_ = false;
};

}  // namespace orrindel
