#pragma once

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHStrand.hpp>
#include <SSHEngine/forwarding/ForwardListener.hpp>
#include <SSHEngine/forwarding/Forwarder.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

class SSHConnection;

// What local and dynamic forwarders share: the listener's lifecycle, the
// bound port and the counters. The connection is held weakly: a forwarder
// does not keep its SSH connection alive, and a client accepted after the
// connection has gone meets a failed channel open.
class ListeningForwarder : public Forwarder {
public:
    ~ListeningForwarder() override;

    asio::awaitable<void> start() override;
    asio::awaitable<void> stop() override;
    std::optional<std::uint16_t> boundPort() const override;
    const std::shared_ptr<TunnelStats>& stats() const noexcept override { return stats_; }

protected:
    ListeningForwarder(const std::shared_ptr<SSHConnection>& sshConnection, EventLoopGroup& group,
                       std::string bindHost, std::int64_t requestedPort);

    // Throws std::out_of_range("port out of range") for a port the kind of
    // forwarder cannot use.
    virtual void checkPorts() const;
    // What to do with every accepted connection; runs on the listener's
    // strand.
    virtual ForwardListener::Accepted acceptedHandler() = 0;

    const std::weak_ptr<SSHConnection>& sshConnection() const noexcept { return sshConnection_; }
    // The connection's strand, valid after the connection has gone.
    const SSHStrand& sshStrand() const noexcept { return sshStrand_; }

private:
    std::weak_ptr<SSHConnection> sshConnection_;
    SSHStrand sshStrand_;
    EventLoopGroup& group_;
    std::string bindHost_;
    std::int64_t requestedPort_;
    std::shared_ptr<TunnelStats> stats_ = std::make_shared<TunnelStats>();
    std::shared_ptr<ForwardListener> listener_;
    std::atomic<int> boundPort_{-1};
};

// Throws std::out_of_range("port out of range") unless low ≤ port ≤ 65535.
void requirePortInRange(std::int64_t port, std::int64_t low);

}  // namespace orrindel
