#pragma once

#include <SSHEngine/ChannelSink.hpp>
#include <SSHEngine/SSHConnectionOptions.hpp>
#include <SSHEngine/SSHStrand.hpp>
#include <SSHEngine/SSHTransportError.hpp>

#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <libssh/libssh.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orrindel {

class SSHChannel;

// Told once when a connection is lost (not when its owner closes it).
class SSHConnectionObserver {
public:
    virtual ~SSHConnectionObserver() = default;
    virtual void connectionLost() = 0;
};

// One SSH connection (one hop of a chain) on libssh, non-blocking, driven by
// readiness of its socket. It owns the ssh_session, the session's own
// ssh_event (libssh runs the callbacks of every session in an event inside
// any call on any of them), a readiness watcher on a dup() of the socket, and
// its channels. Every member runs on its strand except where said; the
// coroutines must be awaited from a coroutine running on strand().
//
// After each readiness the pump drains libssh (ssh_event_dopoll until it has
// nothing more, bounded), asks the kernel to keep acknowledging at once (see
// requestQuickAck), then retries every channel's outbound queue and wakes the
// calls that retry() is repeating. The loss of the transport ends
// every channel (libssh itself reports nothing to them then) and reaches the
// observer once, through a weak reference.
class SSHConnection : public std::enable_shared_from_this<SSHConnection> {
public:
    // Takes ownership of `fd`, a connected stream socket: a TCP connection, or
    // one end of a jump hop's socket pair. Nothing is sent before handshake().
    // Throws SSHTransportError when libssh refuses the options.
    static std::shared_ptr<SSHConnection> create(SSHStrand strand, int fd, const SSHConnectionOptions& options);

    SSHConnection(const SSHConnection&) = delete;
    SSHConnection& operator=(const SSHConnection&) = delete;
    // Pending work holds the connection only weakly, so dropping the last
    // reference ends it: what close() closes is then closed on the strand.
    ~SSHConnection();

    const SSHStrand& strand() const noexcept { return strand_; }
    // libssh's session, for the calls a connect road makes through retry().
    ssh_session session() const noexcept { return session_; }

    void setObserver(std::weak_ptr<SSHConnectionObserver> observer) { observer_ = std::move(observer); }

    // Runs on the strand at the end of every pump, outside any libssh
    // callback: the place to answer what the server opens or asks
    // (ssh_message_get, then adoptChannel for an accepted channel).
    void setPumpHook(std::function<void()> hook) { pumpHook_ = std::move(hook); }

    // The version exchange and key exchange. The server's host key is then
    // available (ssh_get_server_publickey) and nothing of the authentication
    // has been sent. Throws SSHHandshakeError when the exchange fails or the
    // transport ends during it, SSHTransportError when the connection was
    // closed or libssh cannot watch it.
    asio::awaitable<void> handshake();

    // Calls `call` (a libssh call answering a status code, never a count)
    // until it answers something other than SSH_AGAIN or SSH_AUTH_AGAIN (4),
    // waiting for the pump between calls, and answers that. Throws
    // SSHTransportError when the transport ends meanwhile (a server that
    // disconnects during authentication otherwise leaves SSH_AUTH_AGAIN
    // answered forever), or when the connection is closed.
    //
    // Name the call before the co_await statement: g++ 12 destroys a lambda
    // (or any aggregate) temporary twice when it is made in a full-expression
    // that contains co_await.
    template <class Call>
    asio::awaitable<int> retry(Call call);

    // A new channel whose events go to `sink` from this moment on, opened by
    // `open` (e.g. ssh_channel_open_session) through retry(). Throws
    // SSHTransportError when the peer refuses or the transport ends; the sink
    // then hears channelClosed.
    asio::awaitable<std::shared_ptr<SSHChannel>> openChannel(std::shared_ptr<ChannelSink> sink,
                                                            std::function<int(ssh_channel)> open);

    // Takes over a channel libssh has just accepted for us (a channel the
    // server opened); call it before anything else reaches libssh.
    std::shared_ptr<SSHChannel> adoptChannel(ssh_channel channel, std::shared_ptr<ChannelSink> sink);

    // Ends every channel, then the session: out of the event, disconnect,
    // free, and the socket closed unless libssh closed it already. Idempotent.
    void close();

    // The transport was lost (closing does not count).
    bool lost() const noexcept { return state_ == State::lost; }
    // Lost or closed: nothing more goes through it.
    bool ended() const noexcept { return state_ != State::live; }
    std::size_t channelCount() const noexcept { return channels_.size(); }

private:
    friend class SSHChannel;

    enum class State { live, lost, closed };

    SSHConnection(SSHStrand strand, int fd);
    void applyOptions(const SSHConnectionOptions& options);

    int connectStep();
    // libssh's description of the failed exchange, or `fallback` when it
    // has none (a transport we saw end before libssh did).
    std::string handshakeFailure(std::string_view fallback) const;
    void restoreNonBlocking() const noexcept;
    bool transportAlive() const noexcept;
    bool peerHungUp() const noexcept;
    void throwIfEnded() const;

    void armWatches();
    void pump(bool afterReadable);
    void schedulePump();
    bool packetsArrivedSinceLastLook() noexcept;
    void serviceChannels();
    // Any libssh call may process packets, not just the pump's (a write
    // flushes and reads on the way): when one did, the retry() loops and the
    // channels must hear of it, or a reply already read waits for the next
    // readiness that may never come.
    void noteLibsshActivity();
    void wakeRetries();
    asio::awaitable<void> awaitProgress();
    void lose();
    void endChannels();

    // What libssh holds for one connection, released in one order: the
    // channels, then the session out of its event, disconnected and freed,
    // and the socket closed unless libssh closed it already. Releasing it
    // once more does nothing; dropping it releases it.
    struct Remains;
    std::unique_ptr<Remains> takeRemains() noexcept;
    static void release(Remains& remains) noexcept;
    std::shared_ptr<SSHChannel> track(ssh_channel handle, std::shared_ptr<ChannelSink> sink);

    SSHStrand strand_;
    int fd_;
    ssh_session session_ = nullptr;
    ssh_event event_ = nullptr;
    mutable asio::posix::stream_descriptor watcher_;
    asio::steady_timer progress_;
    std::weak_ptr<SSHConnectionObserver> observer_;
    std::function<void()> pumpHook_;
    std::vector<std::shared_ptr<SSHChannel>> channels_;
    ssh_counter_struct received_{};
    std::uint64_t packetsSeen_ = 0;
    State state_ = State::live;
    bool connectStarted_ = false;
    bool eventAdded_ = false;
    bool handshakeDone_ = false;
    bool readArmed_ = false;
    bool writeArmed_ = false;
    bool pumpScheduled_ = false;
    // Until the socket refuses it once.
    bool quickAck_ = true;
};

template <class Call>
asio::awaitable<int> SSHConnection::retry(Call call)
{
    auto self = shared_from_this();
    for (;;) {
        requireStrand(strand_);
        throwIfEnded();
        const int answer = call();
        // The call may have read what a pump would have: let the channels
        // and the other retry() loops act on it.
        if (state_ == State::live && packetsArrivedSinceLastLook()) {
            serviceChannels();
            wakeRetries();
        }
        if (answer != SSH_AGAIN && answer != SSH_AUTH_AGAIN) {
            armWatches();
            co_return answer;
        }
        if (!transportAlive()) {
            lose();
            throwIfEnded();
        }
        armWatches();
        co_await awaitProgress();
    }
}

}  // namespace orrindel
