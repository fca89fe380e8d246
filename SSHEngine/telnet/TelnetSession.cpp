/*
 * Runs one telnet connection as coroutines and callbacks on a single strand, so the phase, socket
 * and write queue need no lock. Once connected, a read loop hands each read to the handler and
 * puts the replies in the same write queue that send fills from outside. Reading pauses while the
 * output stream or that queue is too full. A server hang-up, a write error and close() all lead to
 * end, which may therefore run more than once.
 */
#include <SSHEngine/telnet/TelnetSession.hpp>

#include <SSHEngine/telnet/TcpConnect.hpp>
#include <SSHEngine/telnet/TelnetFilter.hpp>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <system_error>
#include <utility>

namespace orrindel {

std::shared_ptr<TelnetSession> TelnetSession::create(std::string host, int port, EventLoopGroup& group,
                                                     TelnetOptions options)
{
    return std::shared_ptr<TelnetSession>(new TelnetSession(std::move(host), port, group, options));
}

TelnetSession::TelnetSession(std::string host, int port, EventLoopGroup& group, TelnetOptions options)
    : output_(AsyncStream<Bytes>::create()),
      host_(std::move(host)),
      port_(port),
      options_(options),
      strand_(asio::make_strand(group.executor())),
      handler_(output_),
      socket_(strand_),
      gate_(strand_, output_, options_.limits)
{
}

asio::awaitable<void> TelnetSession::connect()
{
    auto connecting = connectOnStrand(shared_from_this());
    co_await asio::co_spawn(strand_, std::move(connecting), asio::use_awaitable);
}

asio::awaitable<void> TelnetSession::connectOnStrand(std::shared_ptr<TelnetSession> self)
{
    if (self->phase_ != Phase::idle) {
        throw std::system_error(self->phase_ == Phase::closed ? asio::error::operation_aborted
                                                              : asio::error::already_started);
    }
    // Checked before the phase changes, so a bad port leaves the session idle; the range also
    // makes the narrowing cast below lossless.
    if (self->port_ < 1 || self->port_ > 65535) throw std::system_error(asio::error::invalid_argument);
    self->phase_ = Phase::connecting;
    asio::ip::tcp::socket socket(self->strand_);
    try {
        socket = co_await connectTcp(self->strand_, self->host_, static_cast<std::uint16_t>(self->port_),
                                     self->options_.connectLimit);
    } catch (...) {
        // A failed attempt returns to idle, but a close() that ran during the attempt has set
        // closed, and that must stay.
        if (self->phase_ == Phase::connecting) self->phase_ = Phase::idle;
        throw;
    }
    // close() can run on the strand while the connect is suspended. The new socket is still local
    // here, so throwing destroys and closes it.
    if (self->phase_ == Phase::closed) throw std::system_error(asio::error::operation_aborted);
    self->socket_ = std::move(socket);
    self->phase_ = Phase::connected;
    asio::co_spawn(self->strand_, readLoop(self), asio::detached);
}

asio::awaitable<void> TelnetSession::readLoop(std::shared_ptr<TelnetSession> self)
{
    while (self->phase_ == Phase::connected) {
        if (!self->roomToRead()) {
            co_await self->gate_.wait();
            // Back to the loop condition, because end also resumes the gate and the phase may be
            // closed by now.
            continue;
        }
        std::error_code error;
        const std::size_t count = co_await self->socket_.async_read_some(
            asio::buffer(self->readBuffer_), asio::redirect_error(asio::use_awaitable, error));
        if (error || self->phase_ != Phase::connected) break;
        Bytes replies = self->handler_.received(ByteView(self->readBuffer_.data(), count));
        if (!replies.empty()) self->queueWrite(std::move(replies));
    }
    self->end();
}

// Sets waitingForWrites_ as a side effect, which tells the write completion that the reader
// stopped because of the write backlog and needs a resume.
bool TelnetSession::roomToRead()
{
    if (!gate_.outputHasRoom()) return false;
    // A server that does not read our replies must not make them pile up.
    waitingForWrites_ = pendingWriteBytes_ >= options_.limits.highWater;
    return !waitingForWrites_;
}

void TelnetSession::send(ByteView bytes)
{
    if (bytes.empty()) return;
    // The bytes are copied into wire before the post, since the caller's view need not outlive
    // this call. The phase is tested on the strand, where it changes.
    asio::post(strand_, [self = shared_from_this(), wire = escapeTelnetData(bytes)]() mutable {
        if (self->phase_ == Phase::connected) self->queueWrite(std::move(wire));
    });
}

void TelnetSession::queueWrite(Bytes wire)
{
    pendingWriteBytes_ += wire.size();
    pendingWrites_.push_back(std::move(wire));
    if (!writing_) writeNext();
}

// Keeps one write in flight at a time, as overlapping async_write calls on a socket could
// interleave their bytes. The front entry stays queued until its write completes because
// asio::buffer only points at it, and push_back on a deque does not move existing elements.
void TelnetSession::writeNext()
{
    if (pendingWrites_.empty() || phase_ != Phase::connected) return;
    writing_ = true;
    asio::async_write(socket_, asio::buffer(pendingWrites_.front()),
                      [self = shared_from_this()](std::error_code error, std::size_t) {
                          self->writing_ = false;
                          // end has already emptied the queue in this case, so front() below would
                          // have no element to refer to.
                          if (self->phase_ != Phase::connected) return;
                          // A socket that cannot be written is of no further use.
                          if (error) return self->end();
                          self->pendingWriteBytes_ -= self->pendingWrites_.front().size();
                          self->pendingWrites_.pop_front();
                          // With limits of 100 and 50, say, reading stops at 100 pending bytes and
                          // is resumed here once 50 or fewer remain.
                          if (self->waitingForWrites_ && self->pendingWriteBytes_ <= self->options_.limits.lowWater) {
                              self->waitingForWrites_ = false;
                              self->gate_.resume();
                          }
                          self->writeNext();
                      });
}

void TelnetSession::close()
{
    asio::post(strand_, [self = shared_from_this()] { self->end(); });
}

void TelnetSession::end()
{
    phase_ = Phase::closed;
    std::error_code ignored;
    socket_.shutdown(asio::socket_base::shutdown_both, ignored);
    socket_.close(ignored);
    pendingWrites_.clear();
    pendingWriteBytes_ = 0;
    // Lets a read loop waiting at the gate see the closed phase and finish, which releases its
    // hold on the session.
    gate_.resume();
    handler_.connectionEnded();
}

}  // namespace orrindel
