/*
 * Passes each packet to the SSH channel while that still exists and is open; otherwise write()
 * returns false, which the client reports as a failed request.
 */
#include <SSHEngine/sftp/SFTPChannelTransport.hpp>

#include <SSHEngine/SSHChannel.hpp>

#include <utility>

namespace orrindel {

SFTPChannelTransport::SFTPChannelTransport(const std::shared_ptr<SSHChannel>& channel)
    : channel_(channel), strand_(channel->strand())
{
}

bool SFTPChannelTransport::write(Bytes packet)
{
    const auto channel = channel_.lock();
    if (!channel || !channel->isOpen()) return false;
    channel->write(std::move(packet));
    return true;
}

}  // namespace orrindel
