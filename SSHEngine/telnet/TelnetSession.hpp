#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/FlowLimits.hpp>
#include <SSHEngine/telnet/ReadGate.hpp>
#include <SSHEngine/telnet/TelnetHandler.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace orrindel {

inline constexpr std::chrono::seconds kTelnetConnectLimit{10};

struct TelnetOptions {
    std::chrono::steady_clock::duration connectLimit = kTelnetConnectLimit;
    // Bounds both the output not yet taken by the reader and the bytes not yet
    // written to the server: past highWater the socket is not read until the
    // backlog is down to lowWater, so neither a flooding server nor one that
    // stops reading our replies can exhaust memory.
    FlowLimits limits = kShellOutputLimits;
};

// The client side of a telnet terminal: one TCP connection that refuses every
// telnet option, an output stream of the server's data, and send and close.
// Every member may be called from any thread; the connection's state lives on
// its own strand of the group. A session never reconnects.
class TelnetSession : public std::enable_shared_from_this<TelnetSession> {
public:
    static std::shared_ptr<TelnetSession> create(std::string host, int port, EventLoopGroup& group,
                                                 TelnetOptions options = {});

    TelnetSession(const TelnetSession&) = delete;
    TelnetSession& operator=(const TelnetSession&) = delete;

    // The server's data, one element per read that held any; finishes when
    // the connection ends: closed by the server, by an error or by close().
    const std::shared_ptr<AsyncStream<Bytes>>& output() const noexcept { return output_; }

    // Connects, within the connect limit. Throws std::system_error: refused,
    // unreachable, not resolved, timed_out, invalid_argument for a port
    // outside 1–65535, already_started for a second connect, and
    // operation_aborted when close() came first.
    asio::awaitable<void> connect();

    // Sends `bytes` as telnet data, 255 doubled, without waiting for the
    // outcome; write failures are not reported. Does nothing unless
    // connected.
    void send(ByteView bytes);

    // Closes the connection in both directions without waiting and finishes
    // the output; bytes not yet written are dropped. Later calls do nothing.
    void close();

private:
    enum class Phase { idle, connecting, connected, closed };
    static constexpr std::size_t kReadSize = 4096;

    TelnetSession(std::string host, int port, EventLoopGroup& group, TelnetOptions options);

    // The coroutines hold the session, so it lives while they run.
    static asio::awaitable<void> connectOnStrand(std::shared_ptr<TelnetSession> self);
    static asio::awaitable<void> readLoop(std::shared_ptr<TelnetSession> self);
    bool roomToRead();
    void queueWrite(Bytes wire);
    void writeNext();
    void end();

    std::shared_ptr<AsyncStream<Bytes>> output_;
    std::string host_;
    int port_;
    TelnetOptions options_;
    asio::strand<asio::any_io_executor> strand_;

    // Strand only from here on.
    Phase phase_ = Phase::idle;
    TelnetHandler handler_;
    asio::ip::tcp::socket socket_;
    ReadGate gate_;
    std::array<std::uint8_t, kReadSize> readBuffer_{};
    std::deque<Bytes> pendingWrites_;
    std::size_t pendingWriteBytes_ = 0;
    bool writing_ = false;
    bool waitingForWrites_ = false;
};

}  // namespace orrindel
