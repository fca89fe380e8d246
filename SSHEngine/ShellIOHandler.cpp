/*
 * Copies channel data into the output stream, and refuses it while the reader is too far behind.
 */
#include <SSHEngine/ShellIOHandler.hpp>

#include <SSHEngine/SSHChannel.hpp>

#include <utility>

namespace orrindel {

ShellIOHandler::ShellIOHandler(std::shared_ptr<AsyncStream<Bytes>> output, FlowLimits limits)
    : output_(std::move(output)), limits_(limits)
{
}

std::size_t ShellIOHandler::channelData(ByteView data, bool mustTakeAll)
{
    // Only the weight before this block is tested, so a block is taken whole even when it carries
    // the stream past highWater.
    if (!mustTakeAll && output_->bufferedWeight() >= limits_.highWater) {
        // The channel pauses now and offers nothing more until resumed.
        output_->notifyWhenBelow(limits_.lowWater, [channel = channel_] {
            if (auto target = channel.lock()) target->requestResume();
        });
        return 0;
    }
    output_->push(Bytes(data.begin(), data.end()));
    return data.size();
}

void ShellIOHandler::channelClosed()
{
    output_->finish();
}

}  // namespace orrindel
