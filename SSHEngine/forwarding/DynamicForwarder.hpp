#pragma once

#include <SSHEngine/forwarding/ListeningForwarder.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

// A local SOCKS5 proxy: every accepted connection is counted, then a
// Socks5Handler negotiates and opens a direct-tcpip channel to the target
// the client names.
class DynamicForwarder final : public ListeningForwarder {
public:
    DynamicForwarder(const std::shared_ptr<SSHConnection>& sshConnection, EventLoopGroup& group, std::string bindHost,
                     std::int64_t requestedPort);

private:
    ForwardListener::Accepted acceptedHandler() override;
};

}  // namespace orrindel
