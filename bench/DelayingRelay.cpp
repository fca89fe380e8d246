#include "DelayingRelay.hpp"

#include <asio/ip/address_v4.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <deque>
#include <memory>
#include <vector>

namespace orrindel::bench {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 256 * 1024;

// One direction of a relayed connection: chunks read and not yet written,
// each with the moment it is due.
struct Flow {
    Flow(tcp::socket& source, tcp::socket& target)
        : from(source), to(target), timer(source.get_executor()), buffer(kReadSize)
    {
    }

    struct Held {
        Clock::time_point due;
        std::vector<char> bytes;
    };

    tcp::socket& from;
    tcp::socket& to;
    asio::steady_timer timer;
    std::vector<char> buffer;
    std::deque<Held> held;
    bool writing = false;
    bool eof = false;
    bool eofPassed = false;
};

class Link : public std::enable_shared_from_this<Link> {
public:
    Link(tcp::socket accepted, std::chrono::microseconds oneWay)
        : client_(std::move(accepted)), server_(client_.get_executor()), oneWay_(oneWay), up_(client_, server_),
          down_(server_, client_)
    {
    }

    void start(std::uint16_t targetPort)
    {
        const tcp::endpoint target(asio::ip::address_v4::loopback(), targetPort);
        server_.async_connect(target, [self = shared_from_this()](std::error_code error) {
            if (error) return self->close();
            std::error_code ignored;
            self->client_.set_option(tcp::no_delay(true), ignored);
            self->server_.set_option(tcp::no_delay(true), ignored);
            self->read(self->up_);
            self->read(self->down_);
        });
    }

private:
    void read(Flow& flow)
    {
        flow.from.async_read_some(asio::buffer(flow.buffer),
                                  [self = shared_from_this(), &flow](std::error_code error, std::size_t count) {
                                      if (error == asio::error::eof) {
                                          flow.eof = true;
                                          if (!flow.writing) self->passEof(flow);
                                          return;
                                      }
                                      if (error) return self->close();
                                      flow.held.push_back(
                                          {Clock::now() + self->oneWay_,
                                           std::vector<char>(flow.buffer.begin(),
                                                             flow.buffer.begin() + static_cast<std::ptrdiff_t>(count))});
                                      if (!flow.writing) self->writeNext(flow);
                                      self->read(flow);
                                  });
    }

    void writeNext(Flow& flow)
    {
        if (flow.held.empty()) {
            flow.writing = false;
            if (flow.eof) passEof(flow);
            return;
        }
        flow.writing = true;
        flow.timer.expires_at(flow.held.front().due);
        flow.timer.async_wait([self = shared_from_this(), &flow](std::error_code error) {
            if (error) return self->close();
            asio::async_write(flow.to, asio::buffer(flow.held.front().bytes),
                              [self, &flow](std::error_code failed, std::size_t) {
                                  if (failed) return self->close();
                                  flow.held.pop_front();
                                  self->writeNext(flow);
                              });
        });
    }

    void passEof(Flow& flow)
    {
        std::error_code ignored;
        flow.to.shutdown(tcp::socket::shutdown_send, ignored);
        flow.eofPassed = true;
        if (up_.eofPassed && down_.eofPassed) close();
    }

    void close()
    {
        std::error_code ignored;
        up_.timer.cancel();
        down_.timer.cancel();
        client_.close(ignored);
        server_.close(ignored);
    }

    tcp::socket client_;
    tcp::socket server_;
    std::chrono::microseconds oneWay_;
    Flow up_;
    Flow down_;
};

}  // namespace

DelayingRelay::DelayingRelay(asio::io_context& context, std::chrono::microseconds oneWay, std::uint16_t targetPort)
    : acceptor_(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), oneWay_(oneWay), targetPort_(targetPort)
{
    acceptNext();
}

void DelayingRelay::acceptNext()
{
    acceptor_.async_accept([this](std::error_code error, tcp::socket client) {
        if (error == asio::error::operation_aborted) return;
        if (!error) std::make_shared<Link>(std::move(client), oneWay_)->start(targetPort_);
        acceptNext();
    });
}

}  // namespace orrindel::bench
