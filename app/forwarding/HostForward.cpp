/*
 * Keeps the port forwards of one host running over an SSH session and opens them again after a
 * lost connection. start makes a session and spawns run, which connects, calls startTunnels and
 * spawns the watchers; a loss seen by watchSessionState leads to scheduleReconnect, which clears
 * up and spawns run anew. Local and dynamic rules go through a TunnelManager, the others are
 * requested from the server. The coroutines share the members, so after a suspension they check
 * stopped_, and where needed whether their session or manager is still the current one. stop sets
 * that flag before it closes anything.
 */
#include <app/forwarding/HostForward.hpp>

#include <app/connecting/SessionChain.hpp>

#include <SSHEngine/SSHEngine.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

namespace orrindel {

namespace {

// The shared pointer is unused but lives in the coroutine's frame, so the HostForward cannot be
// destroyed before the work, which uses its members, has ended.
asio::awaitable<void> holding(std::shared_ptr<HostForward>, asio::awaitable<void> work) { co_await std::move(work); }

// True for rules that TunnelManager serves with a listener on this side; the rest are remote
// forwards, where the server listens.
bool isListening(const ForwardingRuleRecord& rule) {
    return rule.type == ForwardingType::local || rule.type == ForwardingType::dynamic;
}

// What a server may be asked to listen on and connect to; anything else is
// skipped like a refused forward.
bool remotePortsInRange(const ForwardingRuleRecord& rule) {
    // A missing destination port counts as 0 and fails the range from 1 to 65535. Bind port 0
    // passes: in SSH it asks the server to choose a port.
    const std::int64_t destination = rule.destPort.value_or(0);
    return rule.bindPort >= 0 && rule.bindPort <= 65535 && destination >= 1 && destination <= 65535;
}

}  // namespace

// The object must be owned by a shared_ptr before start, because spawn calls shared_from_this.
// Nothing is opened yet.
std::shared_ptr<HostForward> HostForward::create(ConnectionSpec spec, HostKeyVerifier verifier,
                                                 std::shared_ptr<const JumpSpec> jump,
                                                 std::vector<ForwardingRuleRecord> rules, asio::any_io_executor main,
                                                 Sleeper sleep) {
    return std::shared_ptr<HostForward>(new HostForward(std::move(spec), std::move(verifier), std::move(jump),
                                                        std::move(rules), std::move(main), std::move(sleep)));
}

HostForward::HostForward(ConnectionSpec spec, HostKeyVerifier verifier, std::shared_ptr<const JumpSpec> jump,
                         std::vector<ForwardingRuleRecord> rules, asio::any_io_executor main, Sleeper sleep)
    : spec_(std::move(spec)), verifier_(std::move(verifier)), jump_(std::move(jump)), rules_(std::move(rules)),
      main_(std::move(main)), sleep_(std::move(sleep)) {}

std::shared_ptr<SSHSession> HostForward::makeSession(const ConnectionSpec& spec, const HostKeyVerifier& verifier,
                                                     const std::shared_ptr<const JumpSpec>& jump) {
    return makeSessionChain(spec, verifier, jump);
}

// Runs work on main_ without waiting for it; with detached, an exception that leaves the work is
// dropped. The members have no lock, so main_ must run one handler at a time.
void HostForward::spawn(asio::awaitable<void> work) {
    asio::co_spawn(main_, holding(shared_from_this(), std::move(work)), asio::detached);
}

void HostForward::changed() {
    if (onChange_) onChange_();
}

void HostForward::start() {
    // Set before spawning, so a stop that comes before run begins finds the session. run gets its
    // own pointer to compare with session_ later.
    session_ = makeSession(spec_, verifier_, jump_);
    spawn(run(session_));
}

asio::awaitable<void> HostForward::run(std::shared_ptr<SSHSession> session) {
    if (stopped_) co_return;
    // C++ does not allow co_await inside a catch block, so the result is carried out in this flag
    // and handled below.
    bool up = false;
    try {
        co_await session->connect();
        up = true;
    } catch (const std::exception&) {
    }
    if (!up) {
        connected_ = false;
        changed();
        // Only a connect of a reconnect series is tried again.
        if (!stopped_ && reconnectAttempt_ > 0) co_await scheduleReconnect();
        co_return;
    }
    if (stopped_ || session != session_) {
        // Stopped while connecting: the connection that came up anyway goes.
        co_await session->disconnect();
        co_return;
    }
    connected_ = true;
    // After a success the next loss starts a new series with the shortest pause.
    reconnectAttempt_ = 0;
    co_await startTunnels(session);
    if (stopped_) co_return;
    spawn(watchSessionState(session));
    changed();
}

// Opens the listening rules first, then the remote ones, each one after the other. The lists point
// into rules_, which must therefore stay unchanged while this is suspended.
asio::awaitable<void> HostForward::startTunnels(std::shared_ptr<SSHSession> session) {
    std::vector<const ForwardingRuleRecord*> listening;
    std::vector<const ForwardingRuleRecord*> remote;
    for (const ForwardingRuleRecord& rule : rules_) (isListening(rule) ? listening : remote).push_back(&rule);

    if (!listening.empty()) {
        std::shared_ptr<SSHConnection> channel = co_await session->rootChannel();
        if (stopped_) co_return;
        if (channel) {
            auto manager = TunnelManager::create(SSHEngine::sharedGroup());
            // Published before the first start, so that stop and scheduleReconnect can close the
            // tunnels already open while the loop is still waiting.
            tunnels_ = manager;
            for (const ForwardingRuleRecord* rule : listening) {
                TunnelManager::Rule forward{rule->id,
                                            rule->type == ForwardingType::dynamic ? TunnelManager::Kind::dynamic
                                                                                  : TunnelManager::Kind::local,
                                            rule->bindAddr,
                                            rule->bindPort,
                                            rule->destAddr.value_or(""),
                                            rule->destPort.value_or(0)};
                co_await manager->start(std::move(forward), channel);
                if (stopped_ || tunnels_ != manager) {
                    // Stopped meanwhile: nothing this step opened stays open.
                    co_await manager->stopAll();
                    co_return;
                }
            }
            spawn(watchTunnelStates(manager->stateUpdates()));
        }
    }

    for (const ForwardingRuleRecord* rule : remote) {
        if (!remotePortsInRange(*rule)) continue;
        // Stays empty when the request throws, so one refused rule does not keep the others from
        // being tried.
        std::optional<std::int64_t> bound;
        try {
            bound = co_await session->requestRemoteForward(rule->bindAddr, rule->bindPort, rule->destAddr.value_or(""),
                                                           rule->destPort.value_or(0));
        } catch (const std::exception&) {
        }
        // A stopped forward's remote forwards end with its connection.
        if (stopped_ || session != session_) co_return;
        // Keeps the port that was returned, not the one asked for; tunnelCounters needs it for its
        // lookup. A rule with bind port 0 is thus stored under its real port.
        if (bound) remoteForwardPorts_[rule->id] = *bound;
    }
    refreshActiveTunnels();
}

// Counts afresh instead of adding and subtracting: 2 active listeners and 1 remote forward give 3.
void HostForward::refreshActiveTunnels() {
    const int listening = tunnels_ ? tunnels_->activeCount() : 0;
    activeTunnels_ = listening + static_cast<int>(remoteForwardPorts_.size());
    changed();
}

asio::awaitable<void> HostForward::watchTunnelStates(
    std::shared_ptr<AsyncStream<TunnelManager::StateUpdate>> updates) {
    for (;;) {
        std::error_code error;
        // redirect_error puts a failure into error instead of throwing, so the end of the stream
        // leads to a quiet return.
        std::optional<TunnelManager::StateUpdate> update =
            co_await updates->next(asio::redirect_error(asio::use_awaitable, error));
        if (error || !update || stopped_) co_return;
        // The update serves only as a signal; its content is not used.
        refreshActiveTunnels();
    }
}

asio::awaitable<void> HostForward::watchSessionState(std::shared_ptr<SSHSession> session) {
    const auto states = session->states();
    for (;;) {
        std::error_code error;
        std::optional<SessionState> state = co_await states->next(asio::redirect_error(asio::use_awaitable, error));
        if (error || !state || stopped_) co_return;
        // Other states are passed over; the first closed state ends this watcher, and a new
        // session gets its own.
        if (state->kind() != SessionState::Kind::closed) continue;
        connected_ = false;
        activeTunnels_ = 0;
        changed();
        // The callback in changed() may have stopped the forward.
        if (stopped_) co_return;
        // Only this exact reason starts a reconnect; a session closed for another reason stays
        // down.
        if (state->reason() == std::optional<std::string>("connection lost")) co_await scheduleReconnect();
        co_return;
    }
}

// Waits, takes down what is left of the old connection and spawns a new run. Because run is
// spawned and not awaited, a long series of failures does not nest coroutines.
asio::awaitable<void> HostForward::scheduleReconnect() {
    if (stopped_) co_return;
    const int attempt = ++reconnectAttempt_;
    if (attempt > kMaxReconnectAttempts) co_return;
    try {
        // The pause doubles up to a cap: attempts 1 to 5 would wait 1, 2, 4, 8 and 8. The limit
        // above is checked before the shift.
        co_await sleep_(std::min(1 << (attempt - 1), 8));
    } catch (const std::exception&) {
        // A cut-short pause still leads to the attempt.
    }
    if (stopped_) co_return;

    // tunnels_ is emptied before the wait, so a startTunnels still in its loop sees that its
    // manager is no longer current and backs out.
    if (auto tunnels = std::exchange(tunnels_, nullptr)) co_await tunnels->stopAll();
    remoteForwardPorts_.clear();
    if (stopped_) co_return;
    activeTunnels_ = 0;
    changed();
    // The old chain's hops close before the new chain opens its own.
    if (auto previous = session_) co_await previous->disconnect();
    if (stopped_) co_return;

    session_ = makeSession(spec_, verifier_, jump_);
    spawn(run(session_));
}

// An asio awaitable is lazy: not even stopped_ is set until the caller awaits this. The caller
// must also hold the object until it finishes, as spawn is not involved.
asio::awaitable<void> HostForward::stop() {
    stopped_ = true;
    connected_ = false;
    // The local copies keep the manager and session alive during the waits, even if the members
    // change meanwhile.
    if (auto tunnels = tunnels_) co_await tunnels->stopAll();
    if (auto session = session_) co_await session->disconnect();
    session_.reset();
    tunnels_.reset();
    remoteForwardPorts_.clear();
    activeTunnels_ = 0;
    changed();
}

// Disabled rules and remote forwards without a bound port are left out of the map, not reported as
// zero. Listeners are looked up by rule id, remote forwards by bound port.
asio::awaitable<std::map<std::string, TunnelCounters>> HostForward::tunnelCounters() const {
    std::map<std::string, TunnelCounters> counters;
    for (const ForwardingRuleRecord& rule : rules_) {
        if (!rule.enabled) continue;
        if (isListening(rule)) {
            if (tunnels_) counters[rule.id] = tunnels_->counters(rule.id);
        } else if (const auto port = remoteForwardPorts_.find(rule.id);
                   port != remoteForwardPorts_.end() && session_) {
            counters[rule.id] = session_->remoteForwardCounters(port->second);
        }
    }
    co_return counters;
}

}  // namespace orrindel
