/*
 * Passes each read through the filter, pushing data to the stream and returning replies.
 */
#include <SSHEngine/telnet/TelnetHandler.hpp>

#include <utility>

namespace orrindel {

TelnetHandler::TelnetHandler(std::shared_ptr<AsyncStream<Bytes>> output) : output_(std::move(output)) {}

Bytes TelnetHandler::received(ByteView bytes)
{
    auto [data, replies] = filter_.process(bytes);
    if (!data.empty()) output_->push(std::move(data));
    // A structured binding is not moved implicitly on return.
    return std::move(replies);
}

void TelnetHandler::connectionEnded()
{
    output_->finish();
}

}  // namespace orrindel
