#pragma once

#include <SSHEngine/ChannelSink.hpp>
#include <SSHEngine/InFlightGauge.hpp>
#include <SSHEngine/SSHStrand.hpp>
#include <VaultCore/Bytes.hpp>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

namespace orrindel {

class SSHConnection;

// One channel of an SSH connection, owned by it. Its events reach its sink;
// its outbound bytes wait in a queue that is retried after every pump of the
// connection (libssh tells nobody when the peer's window reopens). Every
// member except requestResume runs on the connection's strand.
class SSHChannel : public std::enable_shared_from_this<SSHChannel> {
public:
    SSHChannel(const SSHChannel&) = delete;
    SSHChannel& operator=(const SSHChannel&) = delete;
    ~SSHChannel();

    // libssh's channel, for requests on it (pty, shell, exec, subsystem,
    // window change); null once the channel has ended.
    ssh_channel handle() const noexcept { return handle_; }
    const SSHStrand& strand() const noexcept { return strand_; }
    std::shared_ptr<SSHConnection> connection() const { return connection_.lock(); }

    // True between the open and the end.
    bool isOpen() const noexcept { return open_ && !ended_; }
    bool ended() const noexcept { return ended_; }
    // The peer said that what runs on the channel is over: an exit status or
    // signal, EOF or CLOSE arrived. Stays true.
    bool peerEnded() const noexcept { return peerEnded_; }

    // Queues bytes after those already queued and writes what the peer's
    // window takes now. An empty block is handed to libssh as an empty write.
    void write(Bytes data);
    // Bytes queued by write() that libssh has not taken yet.
    std::size_t queuedBytes() const noexcept { return queuedBytes_; }

    // For a caller that keeps its own buffer: writes what the window takes
    // now, without copying, and answers how much that was. When it is less
    // than offered the sink hears channelWritable once the channel may take
    // more. Only while nothing is queued by write().
    std::size_t writeSome(ByteView data);

    // EOF, then close, once every queued byte is written; each idempotent.
    void sendEof();
    void close();

    // Ends a pause the sink started by taking less than offered: pulls
    // everything libssh holds for the channel in one read (pulling in smaller
    // reads reopens the window each time and lets libssh's buffer grow
    // without bound) and hands it to the sink, which must take it all.
    void resume();
    // resume() posted to the strand; callable from any thread.
    void requestResume();

    // Sizes the window the peer is granted for the path instead of leaving
    // it at libssh's own (about 1.2 MB, of which a long line carries about
    // half per round trip): four times what this channel's data carries per round
    // trip, measured on the channel itself, from `floor` (never below
    // libssh's own) up to `ceiling`. Back-pressure stays as it was: while the
    // sink takes less than offered the window is not grown. Call before data
    // flows (from channelAttached).
    void tuneReceiveWindow(std::size_t floor, std::size_t ceiling);

private:
    friend class SSHConnection;

    SSHChannel(std::weak_ptr<SSHConnection> connection, SSHStrand strand, ssh_channel handle,
               std::shared_ptr<ChannelSink> sink);

    // Called by the connection.
    void markOpen();
    void service();
    void end();

    void flushQueue();
    void deliverEvents();
    void sendEofNow();
    void sendCloseNow();
    void writeFailed();
    void scheduleService();
    void afterLibsshCalls();
    void growReceiveWindow();
    void noteTaken(std::size_t bytes);

    static int onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* self);
    static void onEof(ssh_session, ssh_channel, void* self);
    static void onClose(ssh_session, ssh_channel, void* self);
    static void onExitStatus(ssh_session, ssh_channel, int status, void* self);
    static void onExitSignal(ssh_session, ssh_channel, const char* signal, int core, const char* message,
                             const char* language, void* self);

    std::weak_ptr<SSHConnection> connection_;
    SSHStrand strand_;
    ssh_channel handle_;
    std::shared_ptr<ChannelSink> sink_;
    ssh_channel_callbacks_struct callbacks_{};

    bool open_ = false;
    bool ended_ = false;
    bool paused_ = false;
    bool pulling_ = false;
    bool remoteEof_ = false;
    bool remoteClosed_ = false;
    bool peerEnded_ = false;
    bool eofDelivered_ = false;
    bool eofRequested_ = false;
    bool eofSent_ = false;
    bool closeRequested_ = false;
    bool closeSent_ = false;
    bool wantsWritable_ = false;
    bool serviceScheduled_ = false;

    std::deque<Bytes> queue_;
    std::size_t frontOffset_ = 0;
    std::size_t queuedBytes_ = 0;

    // The tuned receive window: bytes taken from libssh so far, the total the
    // peer may have sent by the last grant (both counted from the first
    // grant on), and the grant whose answer times a round trip: the first
    // byte beyond the limit before it can only have been sent once the grant
    // arrived.
    struct WindowProbe {
        InFlightGauge::Clock::time_point sentAt;
        std::uint64_t previousLimit = 0;
    };
    std::optional<InFlightGauge> receiveGauge_;
    std::uint64_t taken_ = 0;
    std::uint64_t grantedLimit_ = 0;
    bool windowGranted_ = false;
    std::optional<WindowProbe> windowProbe_;
};

}  // namespace orrindel
