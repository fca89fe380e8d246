#include <SSHEngine/SSHSession.hpp>

#include <SSHEngine/AuthDelegate.hpp>
#include <SSHEngine/GlobalRequestQueue.hpp>
#include <SSHEngine/HostKeyAlgorithms.hpp>
#include <SSHEngine/HostKeyDelegate.hpp>
#include <SSHEngine/JumpHopSocket.hpp>
#include <SSHEngine/OneShot.hpp>
#include <SSHEngine/RemoteForwardAcceptor.hpp>
#include <SSHEngine/RemoteForwardRegistry.hpp>
#include <SSHEngine/RemoteForwardRequest.hpp>
#include <SSHEngine/SSHChannel.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/SSHTransport.hpp>
#include <SSHEngine/SSHTransportError.hpp>
#include <SSHEngine/ShellIOHandler.hpp>
#include <SSHEngine/detail/PendingCompletion.hpp>
#include <SSHEngine/sftp/SFTPChannelHandler.hpp>
#include <SSHEngine/sftp/SFTPChannelTransport.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <SSHEngine/sftp/SFTPResponseRouter.hpp>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <libssh/libssh.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace orrindel {
namespace {

constexpr const char* kTerminalType = "xterm-256color";

// For awaiting work on another strand. asio hands a cancellation to the
// awaited work on the canceller's own thread, not on that strand, so nothing
// of the caller's cancellation may reach it.
auto detachedFromCancellation()
{
    return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
}

int terminalCells(std::int64_t count)
{
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, INT32_MAX));
}

// Keeps a session alive for a disconnect that nobody awaits.
asio::awaitable<void> disconnectHeld(std::shared_ptr<SSHSession> session)
{
    co_await session->disconnect();
}

// An abortable wait of the connect road binds the road's abort signal for
// its duration only: the slot is cleared afterwards, so an abort between
// two waits reaches nothing stale.
class AbortSlotScope {
public:
    explicit AbortSlotScope(asio::cancellation_signal& signal) : signal_(signal) {}
    AbortSlotScope(const AbortSlotScope&) = delete;
    AbortSlotScope& operator=(const AbortSlotScope&) = delete;
    ~AbortSlotScope() { signal_.slot().clear(); }

    auto token() { return asio::bind_cancellation_slot(signal_.slot(), asio::use_awaitable); }

private:
    asio::cancellation_signal& signal_;
};

}  // namespace

// Told by the connection when its transport is lost (not when we close it);
// reaches the session only weakly, so an armed watch keeps nothing alive.
class SSHSession::TransportWatch final : public SSHConnectionObserver {
public:
    explicit TransportWatch(std::weak_ptr<SSHSession> session) : session_(std::move(session)) {}

    // Called on the connection's strand, which is the session's.
    void connectionLost() override
    {
        if (auto session = session_.lock()) session->transportClosed();
    }

private:
    std::weak_ptr<SSHSession> session_;
};

// The connect road against the clock; the first to end decides. Lives on
// the session's strand.
struct SSHSession::ConnectRace {
    enum class End { road, timedOut, cancelled };

    ConnectRace(const SSHStrand& strand, OneShotSender<End> sender) : timer(strand), first(std::move(sender)) {}

    void settle(End end)
    {
        if (!first) return;
        std::move(*first).send(end);
        first.reset();
    }

    asio::steady_timer timer;
    std::optional<OneShotSender<End>> first;
    std::exception_ptr roadError;
};

std::shared_ptr<SSHSession> SSHSession::create(ConnectionSpec spec, HostKeyVerifier verifier, EventLoopGroup& group,
                                               std::shared_ptr<SSHSession> jump, Log log,
                                               std::chrono::steady_clock::duration connectLimit)
{
    return std::shared_ptr<SSHSession>(
        new SSHSession(std::move(spec), std::move(verifier), group, std::move(jump), std::move(log), connectLimit));
}

SSHSession::SSHSession(ConnectionSpec spec, HostKeyVerifier verifier, EventLoopGroup& group,
                       std::shared_ptr<SSHSession> jump, Log log, std::chrono::steady_clock::duration connectLimit)
    : spec_(std::move(spec)),
      verifier_(std::move(verifier)),
      group_(group),
      jump_(std::move(jump)),
      log_(std::move(log)),
      connectLimit_(connectLimit),
      strand_(asio::make_strand(group.executor())),
      remoteForwards_(std::make_shared<RemoteForwardRegistry>()),
      globalRequests_(GlobalRequestQueue::create(strand_)),
      states_(AsyncStream<SessionState>::create()),
      // Never fed and never finished: yields nothing until a connect
      // replaces it.
      output_(AsyncStream<Bytes>::create())
{
}

SSHSession::~SSHSession() = default;

// Runs the race on the strand. A cancellation of the awaiting coroutine
// arrives on whatever thread cancels it, so it is only posted to the strand,
// where it stops the clock like the timer's own cancellation would; the
// operation still completes only once the road has ended.
template <class Token>
auto SSHSession::startConnect(Token&& token)
{
    auto initiation = [self = shared_from_this()](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<SSHSession>(self)](asio::cancellation_type) {
                if (auto target = weak.lock()) asio::post(target->strand_, [target] { target->cancelConnect(); });
            });
        }
        detail::PendingCompletion<std::exception_ptr> pending(std::move(handler));
        auto finish = [self, pending = std::move(pending)](std::exception_ptr error) mutable {
            pending.complete(error);
        };
        asio::co_spawn(self->strand_, self->raceConnect(), std::move(finish));
    };
    return asio::async_initiate<Token, void(std::exception_ptr)>(std::move(initiation), token);
}

asio::awaitable<std::shared_ptr<AsyncStream<Bytes>>> SSHSession::output()
{
    auto self = shared_from_this();
    const auto read = [self]() -> asio::awaitable<std::shared_ptr<AsyncStream<Bytes>>> { co_return self->output_; };
    auto token = detachedFromCancellation();
    co_return co_await asio::co_spawn(strand_, read, token);
}

asio::awaitable<std::shared_ptr<SSHConnection>> SSHSession::rootChannel()
{
    auto self = shared_from_this();
    const auto read = [self]() -> asio::awaitable<std::shared_ptr<SSHConnection>> { co_return self->rootChannel_; };
    auto token = detachedFromCancellation();
    co_return co_await asio::co_spawn(strand_, read, token);
}

asio::awaitable<void> SSHSession::send(Bytes data)
{
    auto self = shared_from_this();
    auto write = [self, data = std::move(data)]() mutable -> asio::awaitable<void> {
        const auto channel = self->childChannel_;
        if (channel && channel->isOpen()) channel->write(std::move(data));
        co_return;
    };
    auto token = detachedFromCancellation();
    co_await asio::co_spawn(strand_, std::move(write), token);
}

asio::awaitable<void> SSHSession::resize(std::int64_t cols, std::int64_t rows)
{
    if (cols <= 0 || rows <= 0) co_return;
    auto self = shared_from_this();
    const int width = terminalCells(cols);
    const int height = terminalCells(rows);
    const auto change = [self, width, height]() -> asio::awaitable<void> {
        const auto channel = self->childChannel_;
        const auto connection = self->rootChannel_;
        if (!channel || !connection || !channel->isOpen()) co_return;
        // The channel loses its handle when it ends under the request.
        const auto request = [channel, width, height] {
            ssh_channel handle = channel->handle();
            return handle == nullptr ? SSH_ERROR : ssh_channel_change_pty_size(handle, width, height);
        };
        try {
            (void)co_await connection->retry(request);
        } catch (const std::exception&) {
            // A lost connection is reported by the session's own watch.
        }
    };
    auto token = detachedFromCancellation();
    co_await asio::co_spawn(strand_, change, token);
}

asio::awaitable<std::shared_ptr<SFTPClient>> SSHSession::openSFTP()
{
    auto self = shared_from_this();
    const auto open = [self]() -> asio::awaitable<std::shared_ptr<SFTPClient>> {
        const auto connection = self->rootChannel_;
        // Before the road's end the connection is not logged in yet.
        if (!connection || connection->ended() || !self->connected_) throw SSHEngineError::notConnected();
        auto opened = co_await openSFTPChannel(connection);
        co_return std::move(opened.client);
    };
    auto token = detachedFromCancellation();
    co_return co_await asio::co_spawn(strand_, open, token);
}

asio::awaitable<SSHSession::SFTPChannel> SSHSession::openSFTPChannel(std::shared_ptr<SSHConnection> connection)
{
    auto router = std::make_shared<SFTPResponseRouter>();
    auto handler = std::make_shared<SFTPChannelHandler>(router);
    std::function<int(ssh_channel)> openSession = [](ssh_channel handle) { return ssh_channel_open_session(handle); };
    auto channel = co_await connection->openChannel(std::move(handler), std::move(openSession));
    std::exception_ptr failure;
    try {
        // The channel loses its handle when it ends under the request.
        const auto subsystem = [channel] {
            ssh_channel handle = channel->handle();
            return handle == nullptr ? SSH_ERROR : ssh_channel_request_subsystem(handle, "sftp");
        };
        if (co_await connection->retry(subsystem) != SSH_OK) throw SSHTransportError("sftp subsystem refused");
        auto client = SFTPClient::create(std::make_shared<SFTPChannelTransport>(channel), router);
        co_await client->initialize();
        co_return SFTPChannel{std::move(channel), std::move(client)};
    } catch (...) {
        failure = std::current_exception();
    }
    // Nobody else holds this channel: left open it would live as long as the
    // connection.
    channel->close();
    std::rethrow_exception(failure);
}

asio::awaitable<std::int64_t> SSHSession::requestRemoteForward(std::string bindHost, std::int64_t bindPort,
                                                                std::string targetHost, std::int64_t targetPort)
{
    auto self = shared_from_this();
    auto request = [self, bindHost = std::move(bindHost), bindPort, targetHost = std::move(targetHost),
                    targetPort]() mutable -> asio::awaitable<std::int64_t> {
        co_return co_await self->listenOnServer(std::move(bindHost), bindPort, std::move(targetHost), targetPort);
    };
    auto token = detachedFromCancellation();
    co_return co_await asio::co_spawn(strand_, std::move(request), token);
}

asio::awaitable<std::int64_t> SSHSession::listenOnServer(std::string bindHost, std::int64_t bindPort,
                                                         std::string targetHost, std::int64_t targetPort)
{
    const auto connection = rootChannel_;
    // Before the road's end the connection is not logged in yet.
    if (!connection || !connected_) throw SSHEngineError::protocolError("not connected");
    if (bindPort < 0 || bindPort > 65535) throw std::out_of_range("remote forward port out of range");
    const auto turn = co_await globalRequests_->take();
    const std::int64_t bound =
        co_await requestServerListen(connection, std::move(bindHost), static_cast<int>(bindPort), *remoteForwards_);
    remoteForwards_->registerForward(bound, std::move(targetHost), targetPort);
    co_return bound;
}

asio::awaitable<void> SSHSession::cancelRemoteForward(std::string host, std::int64_t port)
{
    remoteForwards_->remove(port);
    auto self = shared_from_this();
    auto cancel = [self, host = std::move(host), port]() mutable -> asio::awaitable<void> {
        const auto connection = self->rootChannel_;
        if (!connection || connection->ended() || !self->connected_ || port < 1 || port > 65535) co_return;
        std::function<int()> request = [connection, host = std::move(host), port = static_cast<int>(port)] {
            return ssh_channel_cancel_forward(connection->session(), host.c_str(), port);
        };
        self->globalRequests_->sendUnawaited(connection, std::move(request));
    };
    auto token = detachedFromCancellation();
    co_await asio::co_spawn(strand_, std::move(cancel), token);
}

TunnelCounters SSHSession::remoteForwardCounters(std::int64_t port) const
{
    const auto entry = remoteForwards_->lookup(port);
    return entry ? entry->stats->snapshot() : TunnelCounters{};
}

asio::awaitable<void> SSHSession::connect()
{
    auto self = shared_from_this();
    auto connecting = startConnect(asio::use_awaitable);
    co_await std::move(connecting);
}

asio::awaitable<void> SSHSession::disconnect()
{
    auto self = shared_from_this();
    const auto close = [self]() -> asio::awaitable<void> { co_await self->disconnectOnStrand(); };
    auto token = detachedFromCancellation();
    co_await asio::co_spawn(strand_, close, token);
}

asio::awaitable<void> SSHSession::raceConnect()
{
    auto self = shared_from_this();
    auto [firstSender, firstReceiver] = makeOneShot<ConnectRace::End>();
    auto [roadSender, roadReceiver] = makeOneShot<std::exception_ptr>();
    auto race = std::make_shared<ConnectRace>(strand_, std::move(firstSender));
    race_ = race;

    race->timer.expires_after(connectLimit_);
    const auto onTimer = [race](std::error_code error) {
        race->settle(error ? ConnectRace::End::cancelled : ConnectRace::End::timedOut);
    };
    race->timer.async_wait(onTimer);
    auto onRoadEnd = [race, sender = std::move(roadSender)](std::exception_ptr error) mutable {
        race->roadError = error;
        race->settle(ConnectRace::End::road);
        std::move(sender).send(error);
    };
    asio::co_spawn(strand_, performConnect(), std::move(onRoadEnd));

    const ConnectRace::End end = co_await std::move(firstReceiver).wait();
    race->timer.cancel();
    if (end == ConnectRace::End::road) {
        if (race->roadError) std::rethrow_exception(race->roadError);
        co_return;
    }
    if (end == ConnectRace::End::timedOut) {
        co_await teardown();
        report(SessionState::closed("connection timed out"));
    } else {
        // The caller gave up: nothing of this connect may stay open.
        abortRoad();
        if (rootChannel_) rootChannel_->close();
    }
    // The abandoned road takes its own failure path, which reports its own
    // closed state; the connect ends only after it.
    (void)co_await std::move(roadReceiver).wait();
    if (end == ConnectRace::End::timedOut) throw SSHEngineError::timeout();
    throw std::system_error(asio::error::operation_aborted);
}

void SSHSession::cancelConnect()
{
    if (auto race = race_.lock()) race->timer.cancel();
}

asio::awaitable<void> SSHSession::performConnect()
{
    auto self = shared_from_this();
    report(SessionState::connecting());

    std::shared_ptr<SSHConnection> connection;
    std::exception_ptr failure;
    try {
        OwnedFd transport = co_await openTransport();
        connection = co_await startConnection(std::move(transport));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_await failBeforeTransport(failure);

    write("\u2022 TCP connected; starting SSH handshake");
    rootChannel_ = connection;
    watch_ = std::make_shared<TransportWatch>(weak_from_this());
    connection->setObserver(watch_);
    report(SessionState::authenticating());
    // Without a terminal nothing ever feeds the output: the placeholder stays.
    if (spec_.terminal) {
        outputContinuation_ = AsyncStream<Bytes>::create();
        output_ = outputContinuation_;
    }

    try {
        co_await connection->handshake();
        co_await verifyHostKey(connection);
        AuthDelegate credential(spec_.username, spec_.auth, log_);
        const bool accepted = co_await authenticate(connection, credential);
        if (!accepted) throw SSHTransportError("the server did not accept the credential");
        if (spec_.terminal) co_await openShell(connection);
        throwIfAborted();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_await failAfterTransport(failure);

    connected_ = true;
    report(SessionState::connected());
}

asio::awaitable<OwnedFd> SSHSession::openTransport()
{
    if (const auto problem = transportTargetProblem(spec_.host, spec_.port)) throw std::invalid_argument(*problem);
    const auto port = static_cast<std::uint16_t>(spec_.port);
    if (!jump_) {
        throwIfAborted();
        AbortSlotScope abortable(abortRoadWait_);
        auto opening = asio::co_spawn(strand_, openTcpTransport(strand_, spec_.host, port, connectLimit_),
                                      abortable.token());
        co_return co_await std::move(opening);
    }
    co_await connectJump();
    throwIfAborted();
    const auto outer = co_await jump_->rootChannel();
    if (!outer) throw SSHEngineError::protocolError("jump host not connected");
    throwIfAborted();
    // Ends when the jump's server answers, or when the jump's connection
    // ends (a teardown disconnects the jump).
    auto opening = asio::co_spawn(outer->strand(), openJumpHopSocket(outer, spec_.host, spec_.port),
                                  detachedFromCancellation());
    co_return co_await std::move(opening);
}

asio::awaitable<void> SSHSession::connectJump()
{
    throwIfAborted();
    AbortSlotScope abortable(abortRoadWait_);
    // The jump runs its own race, on its own strand; an abort of this road
    // reaches it as a cancellation, which it takes on its strand.
    auto connecting = jump_->startConnect(abortable.token());
    co_await std::move(connecting);
}

asio::awaitable<std::shared_ptr<SSHConnection>> SSHSession::startConnection(OwnedFd transport)
{
    // A teardown or disconnect came while the transport was opening.
    throwIfAborted();
    std::vector<std::string> known;
    try {
        known = co_await verifier_.knownKeyTypes(spec_.host, spec_.port);
    } catch (...) {
        // Only an order of preference: without it libssh's own order stays,
        // and the verification itself meets the store's failure.
    }
    throwIfAborted();
    const SSHConnectionOptions options{spec_.host, spec_.port, spec_.username, hostKeyAlgorithmPreference(known), {}};
    auto connection = SSHConnection::create(strand_, transport.release(), options);
    // Before any forward can be asked for, so no open the server sends is
    // ever left unanswered.
    RemoteForwardAcceptor::install(connection, remoteForwards_, group_);
    co_return connection;
}

asio::awaitable<void> SSHSession::verifyHostKey(std::shared_ptr<SSHConnection> connection)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(connection->session(), &key) != SSH_OK) {
        throw SSHTransportError("the server presented no host key");
    }
    const auto presented = PresentedHostKey::of(key);
    ssh_key_free(key);

    const auto states = states_;
    const HostKeyDelegate delegate(
        verifier_, spec_.host, spec_.port, [states] { states->push(SessionState::verifyingHostKey()); }, log_);
    auto verdict = delegate.checkHostKey(presented, asio::make_strand(group_.executor()));
    throwIfAborted();
    AbortSlotScope abortable(abortRoadWait_);
    auto waiting = std::move(verdict).wait(abortable.token());
    const HostKeyDelegate::Outcome outcome = co_await std::move(waiting);
    throwIfAborted();
    // A declined key and a failed check end the same way.
    if (outcome) throw SSHEngineError::hostKeyRejected();
}

asio::awaitable<void> SSHSession::openShell(std::shared_ptr<SSHConnection> connection)
{
    auto handler = std::make_shared<ShellIOHandler>(outputContinuation_);
    std::function<int(ssh_channel)> openSession = [](ssh_channel channel) { return ssh_channel_open_session(channel); };
    childChannel_ = co_await connection->openChannel(std::move(handler), std::move(openSession));

    const auto channel = childChannel_;
    const int cols = terminalCells(spec_.cols);
    const int rows = terminalCells(spec_.rows);
    // The channel loses its handle when it ends under the request.
    const auto requestPty = [channel, cols, rows] {
        ssh_channel handle = channel->handle();
        return handle == nullptr ? SSH_ERROR : ssh_channel_request_pty_size(handle, kTerminalType, cols, rows);
    };
    // A refusal comes as SSH_ERROR with the connection still up; a lost
    // connection throws from retry().
    if (co_await connection->retry(requestPty) != SSH_OK) {
        if (connection->ended()) throw SSHTransportError("the connection ended during the pty request");
        throw SSHEngineError::ptyRefused();
    }
    const auto requestShell = [channel] {
        ssh_channel handle = channel->handle();
        return handle == nullptr ? SSH_ERROR : ssh_channel_request_shell(handle);
    };
    if (co_await connection->retry(requestShell) != SSH_OK) {
        if (connection->ended()) throw SSHTransportError("the connection ended during the shell request");
        throw SSHEngineError::shellRefused();
    }
}

asio::awaitable<void> SSHSession::failBeforeTransport(std::exception_ptr failure)
{
    bool engineError = false;
    bool timedOut = false;
    std::string description;
    try {
        std::rethrow_exception(failure);
    } catch (const SSHEngineError&) {
        engineError = true;
    } catch (const std::system_error& error) {
        // The TCP connect has the connect's own limit: when it passes there
        // first, the connect timed out all the same.
        timedOut = error.code() == asio::error::timed_out || error.code() == std::errc::timed_out;
        description = error.what();
    } catch (const std::exception& error) {
        description = error.what();
    } catch (...) {
        description = "unknown error";
    }
    // An aborted road failed because the connect gave up, not the network.
    if (!engineError && !roadAborted_) write("\u2022 TCP connect failed: " + description);
    if (jump_) co_await jump_->disconnect();
    if (timedOut && !roadAborted_) {
        report(SessionState::closed("connection timed out"));
        throw SSHEngineError::timeout();
    }
    report(SessionState::closed("connect failed"));
    if (engineError) std::rethrow_exception(failure);
    throw SSHEngineError::unreachable();
}

asio::awaitable<void> SSHSession::failAfterTransport(std::exception_ptr failure)
{
    // An engine error (a declined host key, a refused terminal or shell) is
    // its own reason. A handshake that failed before anything of the login was sent
    // is the network's failure, not a refused login; unless the road was
    // aborted, which is what ended it then.
    std::optional<SSHEngineError> ownReason;
    std::optional<std::string> handshakeFailure;
    try {
        std::rethrow_exception(failure);
    } catch (const SSHEngineError& error) {
        ownReason = error;
    } catch (const SSHHandshakeError& error) {
        if (!roadAborted_) handshakeFailure = error.what();
    } catch (...) {
    }
    if (handshakeFailure) write("\u2022 SSH handshake failed: " + *handshakeFailure);
    if (rootChannel_) rootChannel_->close();
    if (jump_) co_await jump_->disconnect();
    if (handshakeFailure) {
        report(SessionState::closed("connect failed"));
        throw SSHEngineError::unreachable();
    }
    report(SessionState::closed("authentication or channel failed"));
    if (ownReason) throw *ownReason;
    throw SSHEngineError::authFailed(spec_.auth.methodWord());
}

void SSHSession::abortRoad()
{
    roadAborted_ = true;
    abortRoadWait_.emit(asio::cancellation_type::terminal);
}

void SSHSession::throwIfAborted() const
{
    if (roadAborted_) throw std::system_error(asio::error::operation_aborted);
}

asio::awaitable<void> SSHSession::teardown()
{
    userClosed_ = true;
    abortRoad();
    if (outputContinuation_) outputContinuation_->finish();
    if (childChannel_) childChannel_->close();
    if (rootChannel_) rootChannel_->close();
    if (jump_) co_await jump_->disconnect();
}

asio::awaitable<void> SSHSession::disconnectOnStrand()
{
    co_await teardown();
    report(SessionState::closed());
    states_->finish();
}

void SSHSession::transportClosed()
{
    if (userClosed_ || !connected_) return;
    userClosed_ = true;
    // Before the report, so that whoever hears it reads the answer.
    shellEndedBeforeLoss_ = childChannel_ && childChannel_->peerEnded();
    if (outputContinuation_) outputContinuation_->finish();
    report(SessionState::closed("connection lost"));
    states_->finish();
    // The hops behind a lost connection serve nothing any more.
    if (jump_) asio::co_spawn(strand_, disconnectHeld(jump_), asio::detached);
}

void SSHSession::write(const std::string& line) const
{
    if (log_) log_(line);
}

}  // namespace orrindel
