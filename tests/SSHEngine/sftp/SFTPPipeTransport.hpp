#pragma once

#include <SSHEngine/SSHStrand.hpp>
#include <SSHEngine/sftp/SFTPChannelHandler.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <SSHEngine/sftp/SFTPTransport.hpp>
#include <tests/fixtures/ChildProcess.hpp>
#include <tests/fixtures/StreamWatcher.hpp>

#include <asio/posix/stream_descriptor.hpp>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace orrindel::testing {

// An SFTP server program run as a child speaking SFTP on its stdin and
// stdout, with no SSH in between: its stdout feeds an SFTPChannelHandler on
// `strand`, as an SSH channel's data would. The end of its stdout (the server
// exited or was killed) is the transport's loss; close() ends both pipes.
class SFTPPipeTransport final : public SFTPTransport, public std::enable_shared_from_this<SFTPPipeTransport> {
public:
    static std::shared_ptr<SFTPPipeTransport> start(const SSHStrand& strand, const std::vector<std::string>& argv,
                                                    std::shared_ptr<SFTPChannelHandler> handler);

    asio::any_io_executor strand() const override { return strand_; }
    bool write(Bytes packet) override;

    // Posted to the strand; the handler hears channelClosed once.
    void requestClose();

    fixtures::ChildProcess& server() noexcept { return server_; }
    // The server's stderr.
    const fixtures::StreamWatcher& log() const noexcept { return *log_; }
    // Ready once the transport is gone, its members included (the last
    // reference may be dropped on any thread).
    std::shared_future<void> destroyed() const { return destroyed_.future; }

    SFTPPipeTransport(SSHStrand strand, fixtures::ChildProcess server, int toServer,
                      std::shared_ptr<SFTPChannelHandler> handler);

private:
    struct DestroyedSignal {
        std::promise<void> promise;
        std::shared_future<void> future = promise.get_future().share();
        ~DestroyedSignal() { promise.set_value(); }
    };

    void readFromServer();
    void writeNext();
    void close();

    // The first member, so the last one destroyed.
    DestroyedSignal destroyed_;
    SSHStrand strand_;
    fixtures::ChildProcess server_;
    std::unique_ptr<fixtures::StreamWatcher> log_;
    asio::posix::stream_descriptor toServer_;
    asio::posix::stream_descriptor fromServer_;
    std::shared_ptr<SFTPChannelHandler> handler_;
    std::deque<Bytes> outbound_;
    Bytes inbound_;
    bool writing_ = false;
    bool closed_ = false;
};

// A client over a freshly started server, handshake done.
struct SFTPPipePeer {
    std::shared_ptr<SFTPPipeTransport> transport;
    std::shared_ptr<SFTPClient> client;
};

// The installed sftp-server, serving `root` as its start folder, plus any
// further options (e.g. "-P", "remove").
std::vector<std::string> sftpServerCommand(const std::string& root, std::vector<std::string> options = {});

// The scripted fake server (FakeSFTPServer.cpp) with its script arguments.
std::vector<std::string> fakeServerCommand(std::vector<std::string> script);

// Starts `argv` and builds the client over it; runs the handshake when asked.
SFTPPipePeer startPipePeer(const SSHStrand& strand, const std::vector<std::string>& argv, bool handshake = true);

// Runs `work` and answers the SFTPError it throws; a test failure when it
// throws none.
SFTPError failureOf(const std::function<void()>& work);

// Closes the pipe, drops the peer's references and waits until the
// transport has been destroyed (false when something still holds it after
// 20 s). Work that outlives its caller (a read's chunk tasks are never
// awaited, a handle's CLOSE runs in the background) lets go of the client
// once the close has failed its waits; it must, before the event loop the
// pipes belong to is destroyed.
bool closeAndRelease(SFTPPipePeer& peer);

}  // namespace orrindel::testing
