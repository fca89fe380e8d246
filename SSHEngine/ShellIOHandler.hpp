#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/ChannelSink.hpp>
#include <SSHEngine/FlowLimits.hpp>
#include <VaultCore/Bytes.hpp>

#include <memory>

namespace orrindel {

// The sink of an interactive session channel: ordinary data goes to the
// output stream as byte blocks (stderr never gets here: the channel drops
// it), and the stream finishes once when the channel closes. When the reader
// falls more than highWater behind, the channel's data waits in libssh until
// the stream is down to lowWater. Bytes for the shell go through
// SSHChannel::write, which hands even an empty block to libssh.
class ShellIOHandler final : public ChannelSink {
public:
    explicit ShellIOHandler(std::shared_ptr<AsyncStream<Bytes>> output, FlowLimits limits = kShellOutputLimits);

    void channelAttached(const std::shared_ptr<SSHChannel>& channel) override { channel_ = channel; }
    std::size_t channelData(ByteView data, bool mustTakeAll) override;
    void channelClosed() override;

private:
    std::shared_ptr<AsyncStream<Bytes>> output_;
    FlowLimits limits_;
    std::weak_ptr<SSHChannel> channel_;
};

}  // namespace orrindel
