#pragma once

#include <SSHEngine/forwarding/ListeningForwarder.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

// A fixed local listener: every accepted connection is counted, a
// direct-tcpip channel to targetHost:targetPort (as the server resolves it)
// is opened, and only then is the socket read, so bytes a client sends early
// wait in the socket buffer and arrive in order. The ChannelBridge joins the
// two with half-close carried and bounded buffering; bytesUp runs local →
// SSH. A refused open closes the client without a byte read or written.
class LocalForwarder final : public ListeningForwarder {
public:
    LocalForwarder(const std::shared_ptr<SSHConnection>& sshConnection, EventLoopGroup& group, std::string bindHost,
                   std::int64_t requestedPort, std::string targetHost, std::int64_t targetPort);

private:
    void checkPorts() const override;
    ForwardListener::Accepted acceptedHandler() override;

    std::string targetHost_;
    std::int64_t targetPort_;
};

}  // namespace orrindel
