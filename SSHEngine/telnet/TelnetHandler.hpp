#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/telnet/TelnetFilter.hpp>
#include <VaultCore/Bytes.hpp>

#include <memory>

namespace orrindel {

// The inbound side of one telnet connection: the data of each read becomes
// one element of the output stream (a read that held only commands yields
// nothing), and the filter's answers come back for the caller to send. The
// filter starts fresh for every connection and belongs to this handler alone.
class TelnetHandler {
public:
    explicit TelnetHandler(std::shared_ptr<AsyncStream<Bytes>> output);

    // The replies to send back, in arrival order; empty when there are none.
    Bytes received(ByteView bytes);
    // Finishes the output stream; later calls change nothing.
    void connectionEnded();

private:
    TelnetFilter filter_;
    std::shared_ptr<AsyncStream<Bytes>> output_;
};

}  // namespace orrindel
