#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/ConnectionSpec.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/OwnedFd.hpp>
#include <SSHEngine/SSHStrand.hpp>
#include <SSHEngine/SessionState.hpp>
#include <SSHEngine/TunnelCounters.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace orrindel {

class GlobalRequestQueue;
class RemoteForwardRegistry;
class SFTPClient;
class SSHChannel;
class SSHConnection;

// One SSH client connection: the transport (TCP, or a direct-tcpip channel
// through the previous hop's connection when it has a jump session), the
// handshake with host-key verification, one credential, and, when the spec
// is for a terminal, a pty shell. Progress and the end go out on `states`,
// the shell's output on `output`. A session without a terminal is connected
// once logged in and opens no channel of its own: SFTP, forwards and the
// next hop open theirs on it.
//
// An actor: its state is touched only on its own strand, which is also the
// strand of its SSH connection, so every libssh call for it runs there. The
// public operations may be awaited from any executor.
//
// For a chain of jump hosts the owner builds one session per hop, the far
// one first, each passed as the `jump` of the next, and connects only the
// target: each session connects its own jump from inside its connect, so the
// chain comes up hop by hop from the far end.
class SSHSession : public std::enable_shared_from_this<SSHSession> {
public:
    using Log = std::function<void(const std::string&)>;

    // The limit on a whole connect, jump chain included, and on its TCP
    // connect; tests pass a shorter one.
    static constexpr std::chrono::steady_clock::duration kConnectLimit = std::chrono::seconds(20);

    // Touches nothing on the network. `log` (may be empty) gets progress
    // lines from any thread. `group` must outlive the session.
    static std::shared_ptr<SSHSession> create(ConnectionSpec spec, HostKeyVerifier verifier, EventLoopGroup& group,
                                              std::shared_ptr<SSHSession> jump, Log log,
                                              std::chrono::steady_clock::duration connectLimit = kConnectLimit);

    SSHSession(const SSHSession&) = delete;
    SSHSession& operator=(const SSHSession&) = delete;
    // Closes nothing: owners close sessions with disconnect().
    ~SSHSession();

    // Every state since construction, from any thread without waiting.
    const std::shared_ptr<AsyncStream<SessionState>>& states() const noexcept { return states_; }

    // Whether the server had ended the shell (an exit status or signal, EOF
    // or CLOSE on the shell channel) before the transport dropped. Read it
    // once closed("connection lost") has arrived: it tells a logout followed
    // by a closed connection from a lost connection. Always false without a
    // terminal. From any thread.
    bool shellEndedBeforeLoss() const noexcept { return shellEndedBeforeLoss_.load(); }

    // The shell's output of the current connect: a placeholder that yields
    // nothing until the transport is up, and for good without a terminal.
    // Read it after connect() returned.
    asio::awaitable<std::shared_ptr<AsyncStream<Bytes>>> output();

    // Connects the jump chain, then this hop, and for a terminal opens the
    // shell; returns once logged in and, for a terminal, the shell is ready. Throws SSHEngineError, or operation_aborted
    // (std::system_error) when the awaiting coroutine is cancelled, in both
    // cases only once the connect road has ended. Call it once. A transport
    // that does not come up, or a handshake that fails before anything of
    // the login is sent ("• SSH handshake failed: …" goes to the log), is
    // unreachable() with the reason "connect failed"; a declined host key, a
    // refused terminal, a refused shell and a refused login each have their
    // own error, with the reason "authentication or channel failed".
    asio::awaitable<void> connect();

    // Closes the shell, the connection and then the jump chain, reports
    // closed without a reason and ends the state stream. Never fails.
    asio::awaitable<void> disconnect();

    // The SSH connection this session runs on, once its transport is up
    // (also after it ended); forwarders open their channels on it, on its
    // strand.
    asio::awaitable<std::shared_ptr<SSHConnection>> rootChannel();

    // Writes the bytes to the shell, after those sent before. Does nothing
    // without a shell channel; never fails.
    asio::awaitable<void> send(Bytes data);

    // Tells the server the terminal's new size in characters. Does nothing
    // unless both are positive and a shell channel exists; never fails.
    asio::awaitable<void> resize(std::int64_t cols, std::int64_t rows);

    // A new SFTP client on a channel of its own (the shell is not involved),
    // its version exchange done. Throws SSHEngineError::notConnected()
    // without a connection, else the failure of the channel, the subsystem
    // request or the version exchange.
    asio::awaitable<std::shared_ptr<SFTPClient>> openSFTP();

    // What openSFTP does on a connection, on its strand: a session channel
    // with the "sftp" subsystem and an initialised client over it. A channel
    // opened before a later step failed is closed again.
    struct SFTPChannel {
        std::shared_ptr<SSHChannel> channel;
        std::shared_ptr<SFTPClient> client;
    };
    static asio::awaitable<SFTPChannel> openSFTPChannel(std::shared_ptr<SSHConnection> connection);

    // Asks the server to listen on bindHost:bindPort (port 0: any free port)
    // and to send every connection made there back to us; each is joined to
    // a new TCP connection to targetHost:targetPort. Answers the port the
    // server listens on. Throws
    // SSHEngineError::protocolError("not connected") before the session is
    // logged in, std::out_of_range for a bind port outside 0–65535, and
    // SSHTransportError when the server refuses or the connection ends;
    // nothing is registered then.
    asio::awaitable<std::int64_t> requestRemoteForward(std::string bindHost, std::int64_t bindPort,
                                                       std::string targetHost, std::int64_t targetPort);

    // Forgets the forward of `port` at once (its counters read zero from
    // then on; connections already joined keep running), then asks the
    // server to stop listening without waiting for its answer. Never fails.
    asio::awaitable<void> cancelRemoteForward(std::string host, std::int64_t port);

    // The counters of the forward listening on `port`, all zero without one.
    // From any thread, without waiting for the session.
    TunnelCounters remoteForwardCounters(std::int64_t port) const;

    const ConnectionSpec& spec() const noexcept { return spec_; }
    const SSHStrand& strand() const noexcept { return strand_; }

private:
    class TransportWatch;
    struct ConnectRace;

    SSHSession(ConnectionSpec spec, HostKeyVerifier verifier, EventLoopGroup& group, std::shared_ptr<SSHSession> jump,
               Log log, std::chrono::steady_clock::duration connectLimit);

    template <class Token>
    auto startConnect(Token&& token);
    asio::awaitable<void> raceConnect();
    void cancelConnect();

    // The connect road and its parts; on the strand.
    asio::awaitable<void> performConnect();
    asio::awaitable<OwnedFd> openTransport();
    asio::awaitable<void> connectJump();
    asio::awaitable<std::shared_ptr<SSHConnection>> startConnection(OwnedFd transport);
    asio::awaitable<void> verifyHostKey(std::shared_ptr<SSHConnection> connection);
    asio::awaitable<void> openShell(std::shared_ptr<SSHConnection> connection);
    asio::awaitable<std::int64_t> listenOnServer(std::string bindHost, std::int64_t bindPort,
                                                 std::string targetHost, std::int64_t targetPort);
    asio::awaitable<void> failBeforeTransport(std::exception_ptr failure);
    asio::awaitable<void> failAfterTransport(std::exception_ptr failure);
    // Ends the wait the road is in (see abortable waits in the .cpp) and
    // makes every later step fail.
    void abortRoad();
    void throwIfAborted() const;

    asio::awaitable<void> teardown();
    asio::awaitable<void> disconnectOnStrand();
    void transportClosed();

    void report(SessionState state) { states_->push(std::move(state)); }
    void write(const std::string& line) const;

    const ConnectionSpec spec_;
    const HostKeyVerifier verifier_;
    EventLoopGroup& group_;
    const std::shared_ptr<SSHSession> jump_;
    const Log log_;
    const std::chrono::steady_clock::duration connectLimit_;
    const SSHStrand strand_;
    // Shared with the connection's acceptor of server-opened channels.
    const std::shared_ptr<RemoteForwardRegistry> remoteForwards_;
    const std::shared_ptr<GlobalRequestQueue> globalRequests_;

    std::shared_ptr<SSHConnection> rootChannel_;
    std::shared_ptr<SSHChannel> childChannel_;
    bool userClosed_ = false;
    // The connect road reached the end (logged in, and for a terminal the
    // shell runs): from then on a lost transport is "connection lost";
    // before, the road reports its own failure.
    bool connected_ = false;
    bool roadAborted_ = false;
    std::atomic<bool> shellEndedBeforeLoss_{false};
    std::shared_ptr<TransportWatch> watch_;
    std::weak_ptr<ConnectRace> race_;
    // Ends the road's current abortable wait.
    asio::cancellation_signal abortRoadWait_;

    const std::shared_ptr<AsyncStream<SessionState>> states_;
    std::shared_ptr<AsyncStream<Bytes>> outputContinuation_;
    std::shared_ptr<AsyncStream<Bytes>> output_;
};

}  // namespace orrindel
