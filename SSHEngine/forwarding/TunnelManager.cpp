/*
 * Drives the forwarders of a set of rules through coroutines that share one strand. A start
 * records starting, awaits the forwarder's listener, and enters the forwarder in the table only
 * when that has succeeded; a stop takes it out again and then closes it. Since other work can run
 * during those awaits, two strand-only sets carry a stop over to a start that is still waiting.
 * Each state change goes into the state table first and to the update stream second, and the mutex
 * is not held across an await.
 */
#include <SSHEngine/forwarding/TunnelManager.hpp>

#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/forwarding/DynamicForwarder.hpp>
#include <SSHEngine/forwarding/LocalForwarder.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <system_error>
#include <vector>

namespace orrindel {
namespace {

std::shared_ptr<Forwarder> makeForwarder(const TunnelManager::Rule& rule,
                                         const std::shared_ptr<SSHConnection>& connection, EventLoopGroup& group)
{
    if (rule.kind == TunnelManager::Kind::dynamic) {
        return std::make_shared<DynamicForwarder>(connection, group, rule.bindHost, rule.bindPort);
    }
    return std::make_shared<LocalForwarder>(connection, group, rule.bindHost, rule.bindPort, rule.targetHost,
                                            rule.targetPort);
}

}  // namespace

std::string describeStartFailure(const std::exception_ptr& error)
{
    // Rethrowing is how the type behind an exception_ptr is found. The system_error case must
    // stand before std::exception, its base, or it would not be reached.
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& failure) {
        // For an errno this is the C library's text, without what() prefixes.
        return failure.code().message();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "unknown error";
    }
}

std::shared_ptr<TunnelManager> TunnelManager::create(EventLoopGroup& group)
{
    // The constructor is private, so make_shared cannot be used. The shared owner is needed by
    // shared_from_this in start, stop and stopAll.
    return std::shared_ptr<TunnelManager>(new TunnelManager(group));
}

TunnelManager::TunnelManager(EventLoopGroup& group) : group_(group), strand_(asio::make_strand(group.executor())) {}

TunnelState TunnelManager::state(const std::string& ruleID) const
{
    std::lock_guard lock(mutex_);
    const auto found = states_.find(ruleID);
    return found == states_.end() ? TunnelState::inactive() : found->second;
}

TunnelCounters TunnelManager::counters(const std::string& ruleID) const
{
    std::lock_guard lock(mutex_);
    const auto found = forwarders_.find(ruleID);
    // The figures belong to the forwarder, so they read zero once it is stopped, even if its
    // accepted connections run on, and a restart counts from zero.
    return found == forwarders_.end() ? TunnelCounters{} : found->second->stats()->snapshot();
}

int TunnelManager::activeCount() const
{
    std::lock_guard lock(mutex_);
    int count = 0;
    // Counts recorded states and not table entries: a forwarder being stopped counts until its
    // inactive is recorded.
    for (const auto& [id, state] : states_) {
        if (state.kind() == TunnelState::Kind::active) ++count;
    }
    return count;
}

std::optional<std::uint16_t> TunnelManager::boundPort(const std::string& ruleID) const
{
    std::lock_guard lock(mutex_);
    const auto found = forwarders_.find(ruleID);
    if (found == forwarders_.end()) return std::nullopt;
    return found->second->boundPort();
}

// Not coroutines themselves: the work holds the manager from the call on.
asio::awaitable<void> TunnelManager::start(Rule rule, std::shared_ptr<SSHConnection> connection)
{
    return asio::co_spawn(strand_, startHere(shared_from_this(), std::move(rule), std::move(connection)),
                          asio::use_awaitable);
}

asio::awaitable<void> TunnelManager::stop(std::string ruleID)
{
    return asio::co_spawn(strand_, stopHere(shared_from_this(), std::move(ruleID)), asio::use_awaitable);
}

asio::awaitable<void> TunnelManager::stopAll()
{
    return asio::co_spawn(strand_, stopAllHere(shared_from_this()), asio::use_awaitable);
}

void TunnelManager::record(const std::string& ruleID, TunnelState state)
{
    {
        std::lock_guard lock(mutex_);
        states_.insert_or_assign(ruleID, state);
    }
    // Pushed after the table is written, so a reader that receives an update finds this state or a
    // newer one in state(). The lock is released first, to keep the stream's work outside it.
    stateUpdates_->push({ruleID, std::move(state)});
}

std::shared_ptr<Forwarder> TunnelManager::takeForwarder(const std::string& ruleID)
{
    std::lock_guard lock(mutex_);
    const auto found = forwarders_.find(ruleID);
    if (found == forwarders_.end()) return nullptr;
    auto forwarder = std::move(found->second);
    forwarders_.erase(found);
    return forwarder;
}

asio::awaitable<void> TunnelManager::startHere(std::shared_ptr<TunnelManager>, Rule rule,
                                               std::shared_ptr<SSHConnection> connection)
{
    // Nobody would ever stop a listener opened after stopAll.
    if (stoppedAll_) co_return;
    {
        std::lock_guard lock(mutex_);
        if (forwarders_.contains(rule.id)) co_return;
    }
    record(rule.id, TunnelState::starting());
    std::shared_ptr<Forwarder> forwarder;
    std::exception_ptr failure;
    // From here until the await ends the forwarder is in no table, and this entry is the only
    // trace a stop can find.
    starting_.insert(rule.id);
    try {
        // Thrown inside the try so that a null connection becomes a failed state with this text,
        // before makeForwarder uses it.
        if (!connection) throw std::invalid_argument("no SSH connection");
        forwarder = makeForwarder(rule, connection, group_);
        co_await forwarder->start();
    } catch (...) {
        failure = std::current_exception();
    }
    starting_.erase(rule.id);
    // The request is used up even when the start failed; left behind, it would stop the next start
    // for this id.
    const bool stopRequested = stopRequested_.erase(rule.id) > 0;
    if (failure) {
        record(rule.id, TunnelState::failed(describeStartFailure(failure)));
        co_return;
    }
    if (stopRequested) {
        // The listener must not outlive a stop that arrived during its start.
        co_await forwarder->stop();
        record(rule.id, TunnelState::inactive());
        co_return;
    }
    {
        std::lock_guard lock(mutex_);
        forwarders_.insert_or_assign(rule.id, forwarder);
    }
    record(rule.id, TunnelState::active(0, 0, 0));
}

asio::awaitable<void> TunnelManager::stopHere(std::shared_ptr<TunnelManager>, std::string ruleID)
{
    // Taken out before the await, so a second stop that runs meanwhile does not stop the same
    // forwarder again.
    auto forwarder = takeForwarder(ruleID);
    if (!forwarder) {
        // The waiting start reads this mark when it resumes and closes its own listener. An id
        // that is neither running nor starting records nothing, so a failed state stays as it is.
        if (starting_.contains(ruleID)) stopRequested_.insert(ruleID);
        co_return;
    }
    co_await forwarder->stop();
    record(ruleID, TunnelState::inactive());
}

asio::awaitable<void> TunnelManager::stopAllHere(std::shared_ptr<TunnelManager>)
{
    stoppedAll_ = true;
    // Starts under way are only marked here, not awaited; each one stops its forwarder itself
    // after its listener has opened.
    stopRequested_.insert(starting_.begin(), starting_.end());
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, forwarder] : forwarders_) ids.push_back(id);
    }
    // The ids were copied because takeForwarder erases from the map, and other work may change it
    // during each await.
    for (const auto& id : ids) {
        auto forwarder = takeForwarder(id);
        // A stop for this id may have taken the forwarder while an earlier one was being awaited.
        if (!forwarder) continue;
        co_await forwarder->stop();
        record(id, TunnelState::inactive());
    }
    stateUpdates_->finish();
}

}  // namespace orrindel
