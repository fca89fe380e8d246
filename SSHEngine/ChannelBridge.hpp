#pragma once

#include <SSHEngine/ChannelSink.hpp>
#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/LocalToSSHGlue.hpp>
#include <SSHEngine/SSHStrand.hpp>
#include <SSHEngine/SSHToLocalGlue.hpp>
#include <SSHEngine/TunnelStats.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

class SSHChannel;
class SSHConnection;

// Joins one SSH channel to one local stream socket: the glue pair
// (LocalToSSHGlue, SSHToLocalGlue) with its counters, carried half-close and
// bounded buffering. Every socket⇄channel join goes through it: local and
// SOCKS forwards, remote forwards, and jump hops.
//
// The bridge is the channel's sink from before the open on; bytes that
// arrive before start() wait in libssh. Half-close: a local EOF becomes the
// channel's EOF, the channel's EOF a shutdown of the socket's sending side,
// and both ends close once both directions have ended. A failure on either
// side closes both. Everything runs on the connection's strand.
class ChannelBridge final : public ChannelSink, public std::enable_shared_from_this<ChannelBridge> {
public:
    // `stats` may be null (a jump hop counts nothing).
    static std::shared_ptr<ChannelBridge> create(SSHStrand strand, std::shared_ptr<TunnelStats> stats);

    ChannelBridge(const ChannelBridge&) = delete;
    ChannelBridge& operator=(const ChannelBridge&) = delete;

    // Starts both directions between the open channel and `local` (moved
    // onto the strand). A channel that has already ended closes `local`.
    void start(LocalStream local);
    // Closes both ends now.
    void abort();

    // Bytes taken from the channel that the socket has not accepted yet.
    std::size_t waitingBytes() const noexcept { return down_.waitingBytes(); }

    // Sizes the channel's receive window for the path, from libssh's own up
    // to kForwardWindowCeiling.
    void channelAttached(const std::shared_ptr<SSHChannel>& channel) override;
    std::size_t channelData(ByteView data, bool mustTakeAll) override { return down_.take(data, mustTakeAll); }
    void channelEndOfData() override { down_.endOfData(); }
    void channelWritable() override { up_.channelWritable(); }
    void channelClosed() override;

private:
    friend class SSHToLocalGlue;
    friend class LocalToSSHGlue;

    ChannelBridge(SSHStrand strand, std::shared_ptr<TunnelStats> stats);

    bool started() const noexcept { return started_; }
    LocalStream& local() noexcept { return local_; }
    std::shared_ptr<SSHChannel> channel() const { return channel_.lock(); }
    TunnelStats* stats() const noexcept { return stats_.get(); }
    // Called when a direction has ended: both ended closes both ends.
    void settle();
    // abort() from inside libssh, where no channel call may be made.
    void abortLater();

    SSHStrand strand_;
    std::shared_ptr<TunnelStats> stats_;
    std::weak_ptr<SSHChannel> channel_;
    LocalStream local_;
    bool started_ = false;
    bool channelGone_ = false;
    bool finished_ = false;
    SSHToLocalGlue down_;
    LocalToSSHGlue up_;
};

// Opens a direct-tcpip channel to host:port through `connection` and joins
// `local` to it. Await it on the connection's strand. When the open fails,
// `local` is closed and the error is thrown (see openDirectTCPIPChannel).
asio::awaitable<std::shared_ptr<SSHChannel>> bridgeDirectTCPIP(std::shared_ptr<SSHConnection> connection,
                                                              LocalStream local, std::string host,
                                                              std::int64_t port, std::shared_ptr<TunnelStats> stats);

}  // namespace orrindel
