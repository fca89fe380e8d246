#pragma once

#include <SSHEngine/ChannelSink.hpp>
#include <SSHEngine/sftp/SFTPError.hpp>
#include <SSHEngine/sftp/SFTPResponseRouter.hpp>
#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orrindel {

// The inbound side of an SFTP channel: gathers the channel's bytes, cuts
// them into packets by their uint32 length, decodes each and hands it to the
// router in arrival order, one packet at a time: the router's receiver
// handles each before the next is decoded, so a read of many small packets
// never piles up decoded ones. It always takes every byte: replies are
// bounded by what the client asked for, so there is nothing to push back
// against.
//
// Whole packets are decoded straight from the channel's bytes. Of a DATA
// reply that arrives in pieces, the bytes are copied once, as they come,
// into the buffer it is delivered in (SFTPResponseRouter::dataBuffer); only
// the first bytes of other unfinished packets are held here.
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

    // The window the channel grants the server from the start. Replies are
    // bounded by what the client asked for, so the window holds no memory of
    // its own and need not grow with the path: it lets the largest read
    // pipeline (16 MiB) through while a quarter of it waits for its top-up,
    // and what limits a download is the read pipeline alone.
    static constexpr std::size_t kReceiveWindow = 24u << 20;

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
    bool holdsPartialPacket() const noexcept { return !partial_.empty() || incoming_.has_value(); }

private:
    // A DATA reply whose bytes are still arriving.
    struct IncomingData {
        std::uint32_t id = 0;
        Bytes bytes;
        std::size_t missing = 0;
        // Bytes after the data that the packet's length still covers.
        std::size_t trailing = 0;
    };

    // Each takes what it can of `bytes` and answers the rest.
    ByteView startPackets(ByteView bytes);
    ByteView continuePacket(ByteView bytes);
    ByteView beginData(ByteView packet);
    ByteView continueData(ByteView bytes);

    // Delivers every whole packet at the front of `bytes`; answers how many
    // bytes that consumed, or nothing once the stream broke.
    std::size_t cutPackets(ByteView bytes);
    // Breaks the stream when the length field at the front of `packet` (at
    // least four bytes) announces more than kMaxFrameLength.
    bool refusedLength(ByteView packet);
    void releasePartial();
    void breakStream(SFTPError reason);

    std::shared_ptr<SFTPResponseRouter> router_;
    std::function<void()> closer_;
    // The first bytes of an unfinished packet, length field included.
    Bytes partial_;
    std::optional<IncomingData> incoming_;
    bool broken_ = false;
};

}  // namespace orrindel
