#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/TunnelCounters.hpp>
#include <SSHEngine/TunnelState.hpp>
#include <SSHEngine/forwarding/Forwarder.hpp>

#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace orrindel {

class SSHConnection;

// Runs the local and dynamic forwards of one SSH connection: builds, starts
// and stops a forwarder per rule, keeps the last state of every rule it has
// seen and reports each change on stateUpdates. start, stop and stopAll run
// one at a time on the manager's strand (they interleave only while one of
// them awaits a forwarder); the reads may be called from any thread.
class TunnelManager : public std::enable_shared_from_this<TunnelManager> {
public:
    enum class Kind { local, dynamic };

    struct Rule {
        std::string id;
        Kind kind = Kind::local;
        std::string bindHost;
        std::int64_t bindPort = 0;
        // Not used for dynamic rules.
        std::string targetHost;
        std::int64_t targetPort = 0;

        bool operator==(const Rule&) const = default;
    };

    using StateUpdate = std::pair<std::string, TunnelState>;

    static std::shared_ptr<TunnelManager> create(EventLoopGroup& group);

    TunnelManager(const TunnelManager&) = delete;
    TunnelManager& operator=(const TunnelManager&) = delete;

    // inactive when nothing was ever recorded for the id.
    TunnelState state(const std::string& ruleID) const;
    // The running forwarder's figures; zero when none runs for the id.
    TunnelCounters counters(const std::string& ruleID) const;
    int activeCount() const;
    std::optional<std::uint16_t> boundPort(const std::string& ruleID) const;

    // Never throws. Does nothing while a forwarder runs for the id;
    // otherwise yields starting, then active(0, 0, 0) or failed(message).
    // Two starts for one id must not overlap.
    asio::awaitable<void> start(Rule rule, std::shared_ptr<SSHConnection> connection);
    // Stops the id's forwarder and yields inactive; a start still under way
    // for the id is stopped as soon as it completes.
    asio::awaitable<void> stop(std::string ruleID);
    // Stops every forwarder (inactive for each one that ran), then ends the
    // stream. The manager is done: a later start does nothing.
    asio::awaitable<void> stopAll();

    // Unbounded; readable from any thread.
    const std::shared_ptr<AsyncStream<StateUpdate>>& stateUpdates() const noexcept { return stateUpdates_; }

private:
    explicit TunnelManager(EventLoopGroup& group);

    // On the strand; the first parameter keeps the manager alive meanwhile.
    asio::awaitable<void> startHere(std::shared_ptr<TunnelManager>, Rule rule,
                                    std::shared_ptr<SSHConnection> connection);
    asio::awaitable<void> stopHere(std::shared_ptr<TunnelManager>, std::string ruleID);
    asio::awaitable<void> stopAllHere(std::shared_ptr<TunnelManager>);

    void record(const std::string& ruleID, TunnelState state);
    std::shared_ptr<Forwarder> takeForwarder(const std::string& ruleID);

    EventLoopGroup& group_;
    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<AsyncStream<StateUpdate>> stateUpdates_ = AsyncStream<StateUpdate>::create();

    // Guards the two tables for the readers on other threads; written only
    // on the strand.
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Forwarder>> forwarders_;
    std::map<std::string, TunnelState> states_;

    // Strand only: starts awaiting their forwarder, and those of them a stop
    // has reached.
    std::set<std::string> starting_;
    std::set<std::string> stopRequested_;
    bool stoppedAll_ = false;
};

// The text a failed start reports: the C library's text for an operating
// system error (e.g. "Address already in use"), else the error's own.
std::string describeStartFailure(const std::exception_ptr& error);

}  // namespace orrindel
