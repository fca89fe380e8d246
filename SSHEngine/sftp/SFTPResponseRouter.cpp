/*
 * Passes decoded responses on until the channel ends, then keeps the reason for late subscribers.
 * closed_ turns true once and stays so.
 */
#include <SSHEngine/sftp/SFTPResponseRouter.hpp>

#include <algorithm>
#include <utility>

namespace orrindel {

void SFTPResponseRouter::setOnClosed(ClosedCallback callback)
{
    if (closed_) {
        if (callback) callback(reason_);
        return;
    }
    onClosed_ = std::move(callback);
}

Bytes SFTPResponseRouter::dataBuffer(std::uint32_t id, std::size_t count) const
{
    Bytes buffer;
    buffer.reserve(dataRoom_ ? std::max(count, dataRoom_(id, count)) : count);
    return buffer;
}

void SFTPResponseRouter::deliver(SFTPResponse response)
{
    if (closed_ || !onResponse_) return;
    onResponse_(std::move(response));
}

void SFTPResponseRouter::deliverClosed(SFTPError reason)
{
    if (closed_) return;
    // The state is settled before the callback runs, so a deliver() or deliverClosed() made from
    // inside it does nothing.
    closed_ = true;
    reason_ = std::move(reason);
    onResponse_ = nullptr;
    if (auto callback = std::exchange(onClosed_, nullptr)) callback(reason_);
}

}  // namespace orrindel
