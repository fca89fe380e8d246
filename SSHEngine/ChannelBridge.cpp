/*
 * Owns the socket end of a tunnel, refers weakly to the channel end, and decides when both close.
 * The two glue objects do the copying and report back here: settle() closes once both directions
 * have ended, abort() closes at once. All paths share finished_, so whichever comes first does the
 * closing and later calls return early.
 */
#include <SSHEngine/ChannelBridge.hpp>

#include <SSHEngine/DirectTCPIPChannel.hpp>
#include <SSHEngine/FlowLimits.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>

#include <asio/post.hpp>

#include <sys/socket.h>

#include <utility>

namespace orrindel {

std::shared_ptr<ChannelBridge> ChannelBridge::create(SSHStrand strand, std::shared_ptr<TunnelStats> stats)
{
    return std::shared_ptr<ChannelBridge>(new ChannelBridge(std::move(strand), std::move(stats)));
}

ChannelBridge::ChannelBridge(SSHStrand strand, std::shared_ptr<TunnelStats> stats)
    : strand_(std::move(strand)), stats_(std::move(stats)), local_(strand_), down_(*this), up_(*this)
{
}

void ChannelBridge::channelAttached(const std::shared_ptr<SSHChannel>& channel)
{
    channel_ = channel;
    channel->tuneReceiveWindow(0, kForwardWindowCeiling);
}

void ChannelBridge::start(LocalStream local)
{
    requireStrand(strand_);
    if (started_ || finished_) return;
    std::error_code error;
    // The protocol is read before release(), which leaves `local` without a descriptor. Assigning
    // that descriptor to local_ moves its I/O onto the strand.
    const auto protocol = local.local_endpoint(error).protocol();
    const int fd = local.release(error);
    if (!error) local_.assign(protocol, fd, error);
    // The channel may close between its open and this call; channelClosed() left channelGone_ set
    // for that case.
    if (error || channelGone_) {
        local_.close(error);
        finished_ = true;
        return;
    }
    local_.non_blocking(true, error);
    started_ = true;
    down_.started();
    up_.start();
}

void ChannelBridge::abort()
{
    if (finished_) return;
    // Set before the glue is stopped, so a settle() or abort() reached from there returns at once.
    finished_ = true;
    up_.stop();
    down_.stop();
    std::error_code ignored;
    local_.close(ignored);
    if (auto target = channel()) target->close();
}

void ChannelBridge::abortLater()
{
    // The captured pointer keeps the bridge alive until the posted call has run.
    asio::post(strand_, [self = shared_from_this()] { self->abort(); });
}

void ChannelBridge::settle()
{
    if (finished_ || !up_.ended() || !down_.ended()) return;
    finished_ = true;
    std::error_code ignored;
    local_.close(ignored);
    if (auto target = channel()) target->close();
}

void ChannelBridge::channelClosed()
{
    channelGone_ = true;
    up_.channelGone();
    down_.channelGone();
    settle();
}

asio::awaitable<std::shared_ptr<SSHChannel>> bridgeDirectTCPIP(std::shared_ptr<SSHConnection> connection,
                                                              LocalStream local, std::string host,
                                                              std::int64_t port, std::shared_ptr<TunnelStats> stats)
{
    auto bridge = ChannelBridge::create(connection->strand(), std::move(stats));
    std::shared_ptr<SSHChannel> channel;
    try {
        // The bridge is already the sink during the open, so channel events can reach it before
        // start().
        channel = co_await openDirectTCPIPChannel(connection, std::move(host), port, bridge);
    } catch (...) {
        std::error_code ignored;
        local.close(ignored);
        throw;
    }
    bridge->start(std::move(local));
    co_return channel;
}

}  // namespace orrindel
