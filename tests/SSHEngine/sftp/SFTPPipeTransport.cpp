/*
 * Runs an SFTP server as a child process and joins it to the client through pipes, in the place an
 * SSH channel would take. Packets from the client queue in write() and go to the child's stdin one
 * at a time; what its stdout yields goes to the channel handler, which shares a response router
 * with the client. Queue, flags and descriptors are worked on one strand, and a failure on either
 * pipe ends in close(). The free functions build command lines, assemble a peer and take it down.
 */
#include <tests/SSHEngine/sftp/SFTPPipeTransport.hpp>

#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/SshdFixture.hpp>

#include <asio/buffer.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <system_error>
#include <utility>

namespace orrindel::testing {
namespace {

constexpr std::size_t kReadSize = 65536;

}  // namespace

std::shared_ptr<SFTPPipeTransport> SFTPPipeTransport::start(const SSHStrand& strand,
                                                            const std::vector<std::string>& argv,
                                                            std::shared_ptr<SFTPChannelHandler> handler)
{
    // A server that has gone away must fail our write, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int toServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    // Both ends are owned from here on, so a throw while the child is being started leaks neither.
    fixtures::UniqueFd serverStdin(toServer[0]);
    fixtures::UniqueFd ourEnd(toServer[1]);
    fixtures::SpawnOptions options;
    // Only lent: our copy of the read end closes when start() returns. If it stayed open, writing
    // to a dead server would not fail.
    options.stdinFd = serverStdin.get();
    options.captureStdout = true;
    options.captureStderr = true;
    options.terminateWithParent = true;
    fixtures::ChildProcess server(argv, options);
    auto transport = std::make_shared<SFTPPipeTransport>(strand, std::move(server), ourEnd.release(), handler);
    // The transport owns the handler, so a strong reference here would form a cycle and neither
    // would be destroyed.
    handler->setCloser([weak = std::weak_ptr<SFTPPipeTransport>(transport)] {
        if (auto self = weak.lock()) self->requestClose();
    });
    // Reading can't start in the constructor, because shared_from_this() needs an owning
    // shared_ptr first.
    asio::post(strand, [transport] { transport->readFromServer(); });
    return transport;
}

// The initializers for the log and the stdout descriptor take their pipes from the member server_,
// not the moved-from parameter, so server_ must stay declared before them.
SFTPPipeTransport::SFTPPipeTransport(SSHStrand strand, fixtures::ChildProcess server, int toServer,
                                     std::shared_ptr<SFTPChannelHandler> handler)
    : strand_(std::move(strand)),
      server_(std::move(server)),
      log_(std::make_unique<fixtures::StreamWatcher>(std::move(server_.stderrPipe()))),
      toServer_(strand_, toServer),
      fromServer_(strand_, server_.stdoutPipe().release()),
      handler_(std::move(handler)),
      inbound_(kReadSize)
{
}

// True means queued, not delivered; a later failure shows up as channelClosed() on the handler.
bool SFTPPipeTransport::write(Bytes packet)
{
    if (closed_) return false;
    outbound_.push_back(std::move(packet));
    // One async_write at a time: overlapping ones could mix the bytes of two packets.
    if (!writing_) writeNext();
    return true;
}

void SFTPPipeTransport::writeNext()
{
    if (closed_ || outbound_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    // The buffer points into the front packet, which is popped only on completion. Appending to a
    // deque leaves references to its elements valid, so write() may queue more meanwhile.
    asio::async_write(toServer_, asio::buffer(outbound_.front()),
                      [self = shared_from_this()](std::error_code error, std::size_t) {
                          if (error || self->closed_) return self->close();
                          self->outbound_.pop_front();
                          self->writeNext();
                      });
}

void SFTPPipeTransport::readFromServer()
{
    fromServer_.async_read_some(asio::buffer(inbound_), [self = shared_from_this()](std::error_code error,
                                                                                     std::size_t count) {
        // End of file arrives as an error too, so a server that exits ends up here.
        if (error || self->closed_) return self->close();
        self->handler_->channelData(ByteView(self->inbound_.data(), count), true);
        // The next read reuses inbound_, so it starts only after the handler has returned.
        self->readFromServer();
    });
}

void SFTPPipeTransport::requestClose()
{
    asio::post(strand_, [self = shared_from_this()] { self->close(); });
}

void SFTPPipeTransport::close()
{
    if (closed_) return;
    // Set before the descriptors close, since the pending read and write then complete and call
    // close() again.
    closed_ = true;
    // A write in progress still reads its packet: the queue stays as it is.
    std::error_code ignored;
    toServer_.close(ignored);
    fromServer_.close(ignored);
    handler_->channelClosed();
}

std::vector<std::string> sftpServerCommand(const std::string& root, std::vector<std::string> options)
{
    std::vector<std::string> argv{fixtures::defaultSftpServer(), "-d", root};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

std::vector<std::string> fakeServerCommand(std::vector<std::string> script)
{
    std::vector<std::string> argv{ORRINDEL_FAKE_SFTP_SERVER};
    argv.insert(argv.end(), script.begin(), script.end());
    return argv;
}

SFTPPipePeer startPipePeer(const SSHStrand& strand, const std::vector<std::string>& argv, bool handshake)
{
    auto router = std::make_shared<SFTPResponseRouter>();
    auto handler = std::make_shared<SFTPChannelHandler>(router);
    SFTPPipePeer peer;
    peer.transport = SFTPPipeTransport::start(strand, argv, handler);
    peer.client = SFTPClient::create(peer.transport, router);
    // Blocks the caller until the handshake is done, so don't call this from the strand itself.
    if (handshake) runOn(strand, peer.client->initialize());
    return peer;
}

SFTPError failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const SFTPError& error) {
        return error;
    }
    ADD_FAILURE() << "no SFTPError";
    // Status ok keeps a comparison with a real error from passing by chance.
    return SFTPError(SFTPStatus::ok, "");
}

bool closeAndRelease(SFTPPipePeer& peer)
{
    if (!peer.transport) return true;
    // Taken before the references are dropped; the shared future outlives the transport.
    const auto destroyed = peer.transport->destroyed();
    peer.transport->requestClose();
    peer = {};
    return destroyed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

}  // namespace orrindel::testing
