/*
 * Drives one libssh session from socket readiness on a strand. create() builds and configures the
 * object, handshake() makes the first ssh_connect call and arms the watches, and from then on each
 * readiness runs pump(). A call that would block is repeated by retry(), which sleeps on progress_
 * until a pump, a loss or close() cancels that timer. state_ starts live and moves to lost or
 * closed. Callbacks may change it midway, so the steps that run them check it again before going
 * on. Teardown moves the handles into a Remains, which releases them in a fixed order.
 */
#include <SSHEngine/SSHConnection.hpp>

#include <SSHEngine/LibsshLogging.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHTransport.hpp>

#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orrindel {
namespace {

// Each ssh_event_dopoll reads at most 4 KiB: drain many per readiness, but
// bounded, so one busy connection cannot hold the strand indefinitely.
constexpr int kMaxPumpPasses = 64;

// libssh refuses an empty known-hosts path; our verifier decides instead.
constexpr const char* kNoKnownHosts = "/dev/null";
constexpr const char* kNeutralHost = "127.0.0.1";

void setOption(ssh_session session, ssh_options_e option, const void* value, const char* what)
{
    if (ssh_options_set(session, option, value) != SSH_OK) {
        throw SSHTransportError(std::string("libssh refused the option ") + what + ": " + ssh_get_error(session));
    }
}

// Gives the watcher its own descriptor, so closing it leaves the one libssh uses open. On failure
// it closes fd itself: the constructor already owns fd, and the destructor does not run for a
// half-built object. errno is saved first because close() may change it.
int dupOrThrow(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "dup of the SSH socket");
    }
    return copy;
}

}  // namespace

std::shared_ptr<SSHConnection> SSHConnection::create(SSHStrand strand, int fd, const SSHConnectionOptions& options)
{
    std::shared_ptr<SSHConnection> connection(new SSHConnection(std::move(strand), fd));
    connection->applyOptions(options);
    return connection;
}

// progress_ gets the latest possible expiry, so it works as a signal, not a clock: a wait on it
// ends through cancel(). If either allocation fails, dropping the result of takeRemains() frees
// the other handle and closes the socket.
SSHConnection::SSHConnection(SSHStrand strand, int fd)
    : strand_(std::move(strand)),
      fd_(fd),
      watcher_(strand_, dupOrThrow(fd)),
      progress_(strand_, asio::steady_timer::time_point::max())
{
    session_ = ssh_new();
    event_ = ssh_event_new();
    if (session_ == nullptr || event_ == nullptr) {
        takeRemains();
        throw SSHTransportError("libssh could not create a session");
    }
}

SSHConnection::~SSHConnection()
{
    // The handles leave the object here, so the handler needs no pointer to the dying connection.
    // Copies of the handler share one Remains, and after release() has emptied it, its destructor
    // finds nothing to do.
    std::shared_ptr<Remains> remains = takeRemains();
    // Handlers of the channels may still run on the strand: release there.
    // Should the loop never run it, dropping the handler releases instead.
    asio::dispatch(strand_, [remains] { release(*remains); });
}

void SSHConnection::applyOptions(const SSHConnectionOptions& options)
{
    try {
        silenceLibsshLogging();
        const int noLog = SSH_LOG_NOLOG;
        setOption(session_, SSH_OPTIONS_LOG_VERBOSITY, &noLog, "log verbosity");
        // Keeps libssh from reading the user's and the system's OpenSSH configuration files, which
        // could override the options set here.
        const int processConfig = 0;
        setOption(session_, SSH_OPTIONS_PROCESS_CONFIG, &processConfig, "config processing");
        if (ssh_options_set(session_, SSH_OPTIONS_HOST, options.host.c_str()) != SSH_OK) {
            setOption(session_, SSH_OPTIONS_HOST, kNeutralHost, "host");
        }
        // A port outside the range, such as 0 or 70000, is skipped and libssh keeps its default.
        // The socket is already connected, so the number does not choose where the traffic goes.
        if (options.port >= 1 && options.port <= 65535) {
            const unsigned int port = static_cast<unsigned int>(options.port);
            setOption(session_, SSH_OPTIONS_PORT, &port, "port");
        }
        setOption(session_, SSH_OPTIONS_USER, options.username.c_str(), "user");
        setOption(session_, SSH_OPTIONS_KNOWNHOSTS, kNoKnownHosts, "known hosts");
        setOption(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, kNoKnownHosts, "global known hosts");
        if (!options.hostKeyAlgorithms.empty()) {
            setOption(session_, SSH_OPTIONS_HOSTKEYS, options.hostKeyAlgorithms.c_str(), "host-key algorithms");
        }
        if (!options.ciphers.empty()) {
            setOption(session_, SSH_OPTIONS_CIPHERS_C_S, options.ciphers.c_str(), "ciphers");
            setOption(session_, SSH_OPTIONS_CIPHERS_S_C, options.ciphers.c_str(), "ciphers");
        }
        // With a descriptor set, ssh_connect uses this socket instead of opening its own.
        socket_t fd = fd_;
        setOption(session_, SSH_OPTIONS_FD, &fd, "socket");
        // libssh counts packets into received_, and packetsArrivedSinceLastLook() compares that
        // count with the last one seen to learn whether a call read anything.
        ssh_set_counters(session_, nullptr, &received_);
        ssh_set_blocking(session_, 0);
    } catch (...) {
        // Marks the object closed and empties it before rethrowing, so the destructor that follows
        // in create() finds null handles and fd -1, and does not close the socket twice.
        state_ = State::closed;
        takeRemains();
        throw;
    }
}

asio::awaitable<void> SSHConnection::handshake()
{
    auto self = shared_from_this();
    requireStrand(strand_);
    throwIfEnded();
    int answer = connectStep();
    // From here release() asks libssh for the socket instead of closing fd_, and armWatches()
    // stops declining. It is set even when the first step failed, because libssh has had the
    // descriptor by then.
    connectStarted_ = true;
    if (answer != SSH_ERROR) {
        // The first call moved the socket's poll handle into libssh's default
        // context; the session's own event takes it over from there.
        if (ssh_event_add_session(event_, session_) != SSH_OK) {
            throw SSHTransportError("libssh could not watch the session");
        }
        eventAdded_ = true;
    }
    // SSH_AGAIN is the usual first answer on a non-blocking socket. SSH_OK or SSH_ERROR skips the
    // wait and is judged by the check below.
    if (answer == SSH_AGAIN) {
        const auto step = [this] { return connectStep(); };
        try {
            answer = co_await retry(step);
        } catch (const SSHTransportError& error) {
            // Closed by its owner: not the server's doing.
            if (state_ == State::closed) throw;
            throw SSHHandshakeError(handshakeFailure(error.what()));
        }
    }
    if (answer != SSH_OK) throw SSHHandshakeError(handshakeFailure("the server ended the connection"));
    handshakeDone_ = true;
    // Needed when the first step answered SSH_OK: retry() never ran then, so nothing has armed a
    // watch yet.
    armWatches();
}

// After close() session_ is null, so the fallback is used. After a loss the session still exists,
// and its error text, when there is one, says more than the fallback does.
std::string SSHConnection::handshakeFailure(std::string_view fallback) const
{
    const char* described = session_ != nullptr ? ssh_get_error(session_) : nullptr;
    if (described != nullptr && *described != '\0') return described;
    return std::string(fallback);
}

int SSHConnection::connectStep()
{
    const int answer = ssh_connect(session_);
    // libssh clears the socket's status flags once it sees it writable; a
    // blocking socket would later stall a loop thread in send().
    restoreNonBlocking();
    return answer;
}

void SSHConnection::restoreNonBlocking() const noexcept
{
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

asio::awaitable<std::shared_ptr<SSHChannel>> SSHConnection::openChannel(std::shared_ptr<ChannelSink> sink,
                                                                       std::function<int(ssh_channel)> open)
{
    auto self = shared_from_this();
    requireStrand(strand_);
    throwIfEnded();
    ssh_channel handle = ssh_channel_new(session_);
    if (handle == nullptr) throw SSHTransportError(std::string("libssh could not make a channel: ") + ssh_get_error(session_));
    auto channel = track(handle, std::move(sink));
    int answer = SSH_ERROR;
    // Runs again on each retry and looks the handle up each time, because the channel can end
    // between two calls. SSH_ERROR then stops the loop instead of passing a null handle to open.
    const auto openStep = [&open, channel] {
        // A channel the loss has ended already has no handle left.
        return channel->handle() == nullptr ? SSH_ERROR : open(channel->handle());
    };
    try {
        answer = co_await retry(openStep);
    } catch (...) {
        // The ended channel may stay in channels_ when the wait was cancelled; the next
        // serviceChannels() sweeps it out. After a loss or a close the list is already empty.
        channel->end();
        throw;
    }
    if (answer != SSH_OK) {
        // Copied before end(), since the text belongs to the session and later libssh calls may
        // overwrite it.
        std::string reason = ssh_get_error(session_);
        channel->end();
        std::erase(channels_, channel);
        throw SSHTransportError("the server refused the channel: " + reason);
    }
    channel->markOpen();
    co_return channel;
}

std::shared_ptr<SSHChannel> SSHConnection::adoptChannel(ssh_channel handle, std::shared_ptr<ChannelSink> sink)
{
    requireStrand(strand_);
    auto channel = track(handle, std::move(sink));
    channel->markOpen();
    return channel;
}

std::shared_ptr<SSHChannel> SSHConnection::track(ssh_channel handle, std::shared_ptr<ChannelSink> sink)
{
    // Keeps a reference because sink is moved into the channel on the next line. The channel is
    // listed before the sink hears of it, so a close from within channelAttached ends this channel
    // too.
    auto target = sink;
    std::shared_ptr<SSHChannel> channel(new SSHChannel(weak_from_this(), strand_, handle, std::move(sink)));
    channels_.push_back(channel);
    target->channelAttached(channel);
    return channel;
}

void SSHConnection::close()
{
    requireStrand(strand_);
    if (state_ == State::closed) return;
    // Set before the channels end, so a callback that calls close() again returns at once. The
    // Remains returned by takeRemains() is dropped immediately, which releases the session here,
    // and the retry() loops then wake to find the state closed and throw.
    state_ = State::closed;
    endChannels();
    takeRemains();
    wakeRetries();
}

void SSHConnection::throwIfEnded() const
{
    if (state_ == State::lost) throw SSHTransportError("the connection was lost");
    if (state_ == State::closed) throw SSHTransportError("the connection is closed");
}

bool SSHConnection::transportAlive() const noexcept
{
    return ssh_is_connected(session_) != 0 && (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

// Peeks at one byte without taking it from libssh. An answer of 0 means end of stream and counts
// as hung up, as does an error such as ECONNRESET. An answer of 1, or -1 with EAGAIN, means the
// peer is still there.
bool SSHConnection::peerHungUp() const noexcept
{
    std::uint8_t probe = 0;
    const ssize_t answer = ::recv(watcher_.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (answer == 0) return true;
    return answer < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// Keeps at most one read wait and one write wait outstanding, tracked by the two flags. Each wait
// fires once, so pump() must come back here. The write wait is armed only while libssh has unsent
// output, because an idle socket is nearly always writable and would spin the loop.
void SSHConnection::armWatches()
{
    if (state_ != State::live || !connectStarted_) return;
    if (!readArmed_) {
        readArmed_ = true;
        watcher_.async_wait(asio::posix::stream_descriptor::wait_read,
                            [weak = weak_from_this()](const std::error_code& error) {
                                auto self = weak.lock();
                                if (!self) return;
                                self->readArmed_ = false;
                                if (error == asio::error::operation_aborted || self->state_ != State::live) return;
                                if (error) return self->lose();
                                self->pump(true);
                            });
    }
    if (!writeArmed_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
        writeArmed_ = true;
        watcher_.async_wait(asio::posix::stream_descriptor::wait_write,
                            [weak = weak_from_this()](const std::error_code& error) {
                                auto self = weak.lock();
                                if (!self) return;
                                self->writeArmed_ = false;
                                if (error == asio::error::operation_aborted || self->state_ != State::live) return;
                                if (error) return self->lose();
                                self->pump(false);
                            });
    }
}

void SSHConnection::pump(bool afterReadable)
{
    requireStrand(strand_);
    if (state_ != State::live) return;
    auto self = shared_from_this();
    int answer = SSH_OK;
    int passes = 0;
    // A zero timeout makes each pass return at once. Three passes with SSH_OK followed by
    // SSH_AGAIN leave passes at 3. If the limit is reached with data still in the socket, the read
    // wait armed at the end fires again and other work on the strand gets a turn.
    while (passes < kMaxPumpPasses) {
        answer = ssh_event_dopoll(event_, 0);
        if (answer != SSH_OK) break;
        ++passes;
    }
    if (!handshakeDone_) restoreNonBlocking();
    if (answer == SSH_ERROR || !transportAlive()) return lose();
    if (quickAck_) quickAck_ = requestQuickAck(watcher_.native_handle());
    // Readable, yet libssh found nothing to read: the socket only reports
    // its end, which libssh never reads while the peer's FIN waits behind
    // its own copy of the descriptor.
    if (afterReadable && passes == 0 && peerHungUp()) return lose();
    // The result is dropped on purpose: this marks the packets just drained as seen, so
    // serviceChannels() schedules another pump only for packets its own writes bring in.
    packetsArrivedSinceLastLook();
    serviceChannels();
    if (state_ != State::live) return;
    if (pumpHook_) {
        // Called through a copy, so the hook may replace pumpHook_ while it runs without
        // destroying the function being executed.
        const auto hook = pumpHook_;
        hook();
        if (state_ != State::live) return;
    }
    wakeRetries();
    armWatches();
}

// Posts instead of pumping directly, because the caller may be inside a libssh call. Several
// requests before the handler runs collapse into one pump, and the flag is cleared first so that
// this pump can schedule the next.
void SSHConnection::schedulePump()
{
    if (pumpScheduled_ || state_ != State::live) return;
    pumpScheduled_ = true;
    asio::post(strand_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->pumpScheduled_ = false;
            self->pump(false);
        }
    });
}

// Asking also marks the packets as seen. With 7 seen and 9 counted, the first call answers true
// and a second one false until more arrive.
bool SSHConnection::packetsArrivedSinceLastLook() noexcept
{
    if (received_.in_packets == packetsSeen_) return false;
    packetsSeen_ = received_.in_packets;
    return true;
}

void SSHConnection::noteLibsshActivity()
{
    if (state_ == State::live && packetsArrivedSinceLastLook()) schedulePump();
    // Runs even when no packet came in, since the call may have left output that needs a write
    // wait.
    armWatches();
}

void SSHConnection::serviceChannels()
{
    // Iterates over a copy, because service() may add channels or end the connection, and either
    // changes channels_.
    const auto channels = channels_;
    for (const auto& channel : channels) {
        channel->service();
        if (state_ != State::live) return;
    }
    std::erase_if(channels_, [](const auto& channel) { return channel->ended(); });
    // What the channels wrote may have read packets on the way.
    if (packetsArrivedSinceLastLook()) schedulePump();
}

void SSHConnection::wakeRetries()
{
    progress_.cancel();
}

asio::awaitable<void> SSHConnection::awaitProgress()
{
    // The error is ignored because wakeRetries() wakes by cancelling, so operation_aborted is the
    // normal signal here. Cancellation of the coroutine itself looks the same at the timer, hence
    // the separate look at its cancellation state.
    std::error_code ignored;
    co_await progress_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        throw std::system_error(asio::error::operation_aborted);
    }
}

void SSHConnection::lose()
{
    if (state_ != State::live) return;
    // Changing the state first makes a nested call return early and stops handlers from arming new
    // waits. The session is not freed here: that waits for close() or the destructor. The observer
    // is posted, so it runs after the current call has unwound and may drop the connection.
    state_ = State::lost;
    std::error_code ignored;
    watcher_.cancel(ignored);
    endChannels();
    wakeRetries();
    asio::post(strand_, [observer = observer_] {
        if (auto target = observer.lock()) target->connectionLost();
    });
}

void SSHConnection::endChannels()
{
    // Emptied before any end() runs, so a callback that reaches the connection sees no channels
    // and cannot disturb the loop.
    const auto channels = std::move(channels_);
    channels_.clear();
    for (const auto& channel : channels) channel->end();
}

// Separate from the connection so that it can outlive it inside a posted handler. The defaults
// describe an empty set, for which release() does nothing.
struct SSHConnection::Remains {
    std::vector<std::shared_ptr<SSHChannel>> channels;
    ssh_session session = nullptr;
    ssh_event event = nullptr;
    int fd = -1;
    bool connectStarted = false;
    bool eventAdded = false;

    ~Remains() { release(*this); }
};

// Exchanging each handle for null or -1 makes a second call return an empty set. The two flags are
// only copied, because release() reads them only when there is a session. Closing the watcher
// closes just its duplicate and aborts its pending waits.
std::unique_ptr<SSHConnection::Remains> SSHConnection::takeRemains() noexcept
{
    auto remains = std::make_unique<Remains>();
    remains->channels = std::move(channels_);
    channels_.clear();
    remains->session = std::exchange(session_, nullptr);
    remains->event = std::exchange(event_, nullptr);
    remains->fd = std::exchange(fd_, -1);
    remains->connectStarted = connectStarted_;
    remains->eventAdded = eventAdded_;
    std::error_code ignored;
    watcher_.close(ignored);
    return remains;
}

void SSHConnection::release(Remains& remains) noexcept
{
    // Channels go first, since their handles belong to the session and ssh_free would leave them
    // dangling.
    for (const auto& channel : std::exchange(remains.channels, {})) channel->end();
    if (remains.session != nullptr) {
        // libssh closes its socket itself on EOF, reset, a received
        // disconnect or a write error; ssh_disconnect leaves it open.
        const socket_t libsshFd = remains.connectStarted ? ssh_get_fd(remains.session) : SSH_INVALID_SOCKET;
        // Must precede ssh_free, or the event would keep referring to a freed session.
        if (remains.eventAdded) ssh_event_remove_session(remains.event, remains.session);
        if (remains.connectStarted) ssh_disconnect(remains.session);
        ssh_free(std::exchange(remains.session, nullptr));
        if (!remains.connectStarted) {
            ::close(remains.fd);
        } else if (libsshFd != SSH_INVALID_SOCKET) {
            ::close(libsshFd);
        }
    } else if (remains.fd >= 0) {
        ::close(remains.fd);
    }
    remains.fd = -1;
    if (remains.event != nullptr) ssh_event_free(std::exchange(remains.event, nullptr));
}

}  // namespace orrindel
