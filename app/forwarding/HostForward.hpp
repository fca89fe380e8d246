#pragma once

#include <app/connecting/JumpSpec.hpp>

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/ConnectionSpec.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/TunnelCounters.hpp>
#include <SSHEngine/forwarding/TunnelManager.hpp>
#include <vault-records/VaultRecords.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orrindel {

// One host's running forward: the session chain to the host, its local and
// dynamic forwards on a tunnel manager and its remote forwards on the
// session. It connects once when started; after a lost connection it
// reconnects with pauses of 1, 2, 4, 8, 8 and 8 seconds and then gives up; a
// first connect that fails is not retried. Everything it needs is given at
// creation and kept for its whole life, across reconnects.
//
// Plain C++: every member is touched on the `main` executor given at
// creation (the GUI thread in the application, an io_context in tests), and
// every task it starts runs there and holds the forward until it ends.
// After stop() every step that resumes sees it and tears down what it made.
class HostForward : public std::enable_shared_from_this<HostForward> {
public:
    // Waits the given number of seconds on the main executor.
    using Sleeper = std::function<asio::awaitable<void>(int seconds)>;

    static constexpr int kMaxReconnectAttempts = 6;

    static std::shared_ptr<HostForward> create(ConnectionSpec spec, HostKeyVerifier verifier,
                                               std::shared_ptr<const JumpSpec> jump,
                                               std::vector<ForwardingRuleRecord> rules, asio::any_io_executor main,
                                               Sleeper sleep);

    HostForward(const HostForward&) = delete;
    HostForward& operator=(const HostForward&) = delete;

    // A new, unconnected session chain to `spec` behind `jump`, without a
    // progress log.
    static std::shared_ptr<SSHSession> makeSession(const ConnectionSpec& spec, const HostKeyVerifier& verifier,
                                                   const std::shared_ptr<const JumpSpec>& jump);

    // Called on the main executor each time `connected` or `activeTunnels`
    // has been set.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // Makes the first session and starts the task that runs it. Call once.
    void start();

    // Connects `session`, brings up the rules and follows the connection.
    // Never fails.
    asio::awaitable<void> run(std::shared_ptr<SSHSession> session);

    // Closes every listener and the session chain; for good.
    asio::awaitable<void> stop();

    // The counters of the rules brought up, by rule id.
    asio::awaitable<std::map<std::string, TunnelCounters>> tunnelCounters() const;

    bool connected() const noexcept { return connected_; }
    int activeTunnels() const noexcept { return activeTunnels_; }
    int reconnectAttempt() const noexcept { return reconnectAttempt_; }
    bool stopped() const noexcept { return stopped_; }
    const std::shared_ptr<SSHSession>& session() const noexcept { return session_; }
    const std::vector<ForwardingRuleRecord>& rules() const noexcept { return rules_; }

private:
    HostForward(ConnectionSpec spec, HostKeyVerifier verifier, std::shared_ptr<const JumpSpec> jump,
                std::vector<ForwardingRuleRecord> rules, asio::any_io_executor main, Sleeper sleep);

    // Runs `work` as a task of its own on the main executor, holding the
    // forward meanwhile.
    void spawn(asio::awaitable<void> work);

    asio::awaitable<void> startTunnels(std::shared_ptr<SSHSession> session);
    void refreshActiveTunnels();
    asio::awaitable<void> watchTunnelStates(std::shared_ptr<AsyncStream<TunnelManager::StateUpdate>> updates);
    asio::awaitable<void> watchSessionState(std::shared_ptr<SSHSession> session);
    asio::awaitable<void> scheduleReconnect();
    void changed();

    const ConnectionSpec spec_;
    const HostKeyVerifier verifier_;
    const std::shared_ptr<const JumpSpec> jump_;
    const std::vector<ForwardingRuleRecord> rules_;
    const asio::any_io_executor main_;
    const Sleeper sleep_;

    std::shared_ptr<SSHSession> session_;
    std::shared_ptr<TunnelManager> tunnels_;
    std::map<std::string, std::int64_t> remoteForwardPorts_;
    bool stopped_ = false;
    int reconnectAttempt_ = 0;
    bool connected_ = false;
    int activeTunnels_ = 0;
    std::function<void()> onChange_;
};

}  // namespace orrindel
