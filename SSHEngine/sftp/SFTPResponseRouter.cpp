#include <SSHEngine/sftp/SFTPResponseRouter.hpp>

#include <utility>

namespace orrindel {

void SFTPResponseRouter::setOnClosed(ClosedCallback callback)
{
    if (closed_) {
        if (callback) callback();
        return;
    }
    onClosed_ = std::move(callback);
}

void SFTPResponseRouter::deliver(SFTPResponse response)
{
    if (closed_ || !onResponse_) return;
    onResponse_(std::move(response));
}

void SFTPResponseRouter::deliverClosed()
{
    if (closed_) return;
    closed_ = true;
    onResponse_ = nullptr;
    if (auto callback = std::exchange(onClosed_, nullptr)) callback();
}

}  // namespace orrindel
