#pragma once

#include <SSHEngine/ChannelSink.hpp>
#include <SSHEngine/sftp/SFTPError.hpp>
#include <SSHEngine/sftp/SFTPResponseRouter.hpp>
#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace orrindel {

// The inbound side of an SFTP channel: gathers the channel's bytes, cuts
// them into packets by their uint32 length, decodes each and hands it to the
// router in arrival order, one packet at a time: the router's receiver
// handles each before the next is decoded, so a read of many small packets
// never piles up decoded ones. It always takes every byte: replies are
// bounded by what the client asked for, so there is nothing to push back
// against.
//
// A stream that is not SFTP (a packet that does not decode, or a length
// beyond kMaxFrameLength) ends the pipe: what is buffered is dropped, the
// router hears the close at once, with SFTPError::malformedMessage() or
// SFTPError::oversizedMessage() as its reason, the transport is asked to
// close, and later bytes are ignored.
//
// The peer's EOF ends the pipe the same way (without dropping anything: every
// byte before it has been cut already), since nothing can answer after it.
//
// As an SSH channel's sink it runs on the connection's strand, from inside
// libssh; other byte pipes (a local server over pipes) feed channelData and
// channelClosed themselves, on one strand, and give the handler their closer.
class SFTPChannelHandler final : public ChannelSink {
public:
    // No reply of ours comes near it: reads ask for at most a few hundred
    // KiB, and a listing reply holds a handful of names. A larger announced
    // length is a broken or hostile peer, not a frame worth buffering.
    static constexpr std::size_t kMaxFrameLength = 4u << 20;

    explicit SFTPChannelHandler(std::shared_ptr<SFTPResponseRouter> router);

    // How the pipe is ended when its stream breaks; called on the pipe's
    // strand, possibly from inside a read, so it should only post the close.
    // An SSH channel installs its own in channelAttached.
    void setCloser(std::function<void()> closer) { closer_ = std::move(closer); }

    void channelAttached(const std::shared_ptr<SSHChannel>& channel) override;
    std::size_t channelData(ByteView data, bool mustTakeAll) override;
    // No reply can follow the peer's EOF: waiting for one would never end.
    void channelEndOfData() override;
    void channelClosed() override;

    // True while bytes of an unfinished packet are held.
    bool holdsPartialPacket() const noexcept { return !accumulator_.empty(); }

private:
    // Delivers every whole packet at the front of `bytes`; answers how many
    // bytes that consumed, or nothing once the stream broke.
    std::size_t cutPackets(ByteView bytes);
    void breakStream(SFTPError reason);

    std::shared_ptr<SFTPResponseRouter> router_;
    std::function<void()> closer_;
    Bytes accumulator_;
    bool broken_ = false;
};

}  // namespace orrindel
