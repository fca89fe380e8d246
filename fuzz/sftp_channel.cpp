// Any bytes as what an SFTP channel delivers, in reads of any size, to the
// channel handler and the client behind it with a few requests waiting: every
// waiter ends once the channel closes, and nothing is delivered after the
// stream broke.
#include <SSHEngine/sftp/SFTPChannelHandler.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <SSHEngine/sftp/SFTPResponseRouter.hpp>
#include <SSHEngine/sftp/SFTPTransport.hpp>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "Reads.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

using namespace orrindel;

namespace {

class QuietTransport final : public SFTPTransport {
public:
    explicit QuietTransport(asio::io_context& context) : strand_(asio::make_strand(context)) {}
    asio::any_io_executor strand() const override { return strand_; }
    bool write(Bytes) override { return true; }

private:
    asio::strand<asio::io_context::executor_type> strand_;
};

constexpr int kWaiters = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    asio::io_context context;
    auto router = std::make_shared<SFTPResponseRouter>();
    SFTPChannelHandler handler(router);
    bool closerCalled = false;
    handler.setCloser([&] { closerCalled = true; });
    const auto client = SFTPClient::create(std::make_shared<QuietTransport>(context), router);

    int ended = 0;
    for (int i = 0; i < kWaiters; ++i) {
        // Ids 1 to 4, sent before any reply is read.
        asio::co_spawn(context, client->stat("/"), [&](std::exception_ptr, SFTPAttributes) { ++ended; });
    }
    context.poll();

    forEachRead(data, size, 512, [&](ByteView read) {
        const bool brokenBefore = closerCalled;
        if (handler.channelData(read, false) != read.size()) std::abort();
        if (brokenBefore && handler.holdsPartialPacket()) std::abort();
        context.poll();
    });
    handler.channelClosed();
    context.poll();
    if (ended != kWaiters) std::abort();
    return 0;
}
