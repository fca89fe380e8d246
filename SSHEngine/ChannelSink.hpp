#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <memory>

namespace orrindel {

class SSHChannel;

// Where one channel's events go. Everything is called on the connection's
// strand; channelData is called from inside libssh, so it must not call
// libssh (no channel operation): it only takes bytes or queues work.
class ChannelSink {
public:
    virtual ~ChannelSink() = default;

    // The channel this sink serves, given once before it opens. A sink keeps
    // it weakly: the channel owns its sink.
    virtual void channelAttached(const std::shared_ptr<SSHChannel>&) {}

    // Ordinary channel data (stderr never reaches a sink). Answer how many
    // bytes were taken: bytes not taken stay with libssh, the channel's window
    // stops growing and nothing more is offered until the sink calls
    // SSHChannel::resume. With mustTakeAll (the bytes a resume pulled) every
    // byte must be taken.
    virtual std::size_t channelData(ByteView data, bool mustTakeAll) = 0;

    // The peer sent EOF; every byte before it has been delivered.
    virtual void channelEndOfData() {}

    // After SSHChannel::writeSome took less than offered: the channel may take
    // more now.
    virtual void channelWritable() {}

    // The channel is gone for good (closed both ways, refused, or its
    // connection ended). Called once, last.
    virtual void channelClosed() = 0;
};

}  // namespace orrindel
