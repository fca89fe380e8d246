#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/FlowLimits.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <memory>

namespace orrindel {

// Back-pressure for a reader that runs on a strand and pushes what it reads
// into an output stream: once the stream holds highWater or more, the reader
// waits until the consumer has taken it down to lowWater. The owner may also
// make the reader wait for reasons of its own and let it go with resume().
// Every member runs on the strand.
class ReadGate {
public:
    ReadGate(asio::strand<asio::any_io_executor> strand, std::shared_ptr<AsyncStream<Bytes>> output,
             FlowLimits limits);

    // True when the output has room for another read; otherwise arranges for
    // resume() once it has, and the reader should wait().
    bool outputHasRoom();
    // Returns at the next resume().
    asio::awaitable<void> wait();
    void resume();

    const FlowLimits& limits() const noexcept { return limits_; }

private:
    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<AsyncStream<Bytes>> output_;
    FlowLimits limits_;
    // Shared so that a consumer's late notice finds it gone, not dangling.
    std::shared_ptr<asio::steady_timer> resume_;
};

}  // namespace orrindel
