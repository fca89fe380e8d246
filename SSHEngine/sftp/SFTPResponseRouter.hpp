#pragma once

#include <SSHEngine/sftp/SFTPError.hpp>
#include <SSHEngine/sftp/SFTPResponse.hpp>

#include <functional>

namespace orrindel {

// The outlet of an SFTP channel's inbound side: every decoded response goes
// to onResponse, and the end of the channel (or of the byte stream) goes to
// onClosed, once, with the error that tells why. Touched only on the
// channel's strand. A response that arrives while no callback is set is
// dropped; a close subscriber that comes after the end hears it at once.
class SFTPResponseRouter {
public:
    using ResponseCallback = std::function<void(SFTPResponse)>;
    using ClosedCallback = std::function<void(const SFTPError& reason)>;

    void setOnResponse(ResponseCallback callback) { onResponse_ = std::move(callback); }
    void setOnClosed(ClosedCallback callback);

    void deliver(SFTPResponse response);
    // Only the first call counts; responses after it are dropped.
    void deliverClosed(SFTPError reason = SFTPError::channelClosed());

    bool closed() const noexcept { return closed_; }

private:
    ResponseCallback onResponse_;
    ClosedCallback onClosed_;
    bool closed_ = false;
    SFTPError reason_ = SFTPError::channelClosed();
};

}  // namespace orrindel
