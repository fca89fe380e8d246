/*
 * Keeps one running forward per host in step with the enabled rules in the store. Callers do no
 * work directly: reconcile() takes a ticket, stopAll() raises a flag, and both wake a single queue
 * coroutine that handles resets and passes in turn. A pass reads the store, compares rule
 * signatures with the last finished pass, stops forwards, builds connection specs in the
 * background and starts the new forwards. Members are touched on the GUI thread without locks, but
 * they can change across a co_await, so the reset flag is tested again after waits. Callbacks from
 * the forwards lead to recount(), which derives the published counts.
 */
#include <app/forwarding/ForwardingService.hpp>

#include <app/connecting/HostKeyPromptBridge.hpp>
#include <app/forwarding/ForwardingBuilders.hpp>
#include <app/forwarding/HostForward.hpp>
#include <app/platform/BackgroundQueue.hpp>
#include <app/platform/GuiExecutor.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/DatabaseError.hpp>
#include <vault-store/RowOperations.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <QPointer>

#include <algorithm>
#include <exception>
#include <tuple>

// asio's coroutine frames pair an unsized operator new with a sized operator
// delete; after inlining g++ 12 takes that for a mismatch (GCC PR 109224).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace orrindel {

// The four lists a reconcile works from, read in one transaction.
struct ForwardingService::StoreLists {
    // Disabled rules are included; reconcileOnce() picks out the enabled ones per host.
    std::vector<ForwardingRuleRecord> rules;
    std::vector<HostRecord> hosts;
    std::vector<IdentityRecord> identities;
    std::vector<KeyRecord> keys;
};

// A host to start and, once built, how to reach it; no spec means blocked.
struct ForwardingService::HostStart {
    // The key into sessions_, the blocked set and the signatures.
    std::string hostID;
    HostRecord host;
    std::vector<ForwardingRuleRecord> rules;
    // Empty until the background build, and emptied again there when the build throws.
    std::optional<ConnectionSpec> spec;
    // Reset together with spec: a host whose jump chain cannot be built counts as blocked even if
    // its own login was usable.
    std::shared_ptr<const JumpSpec> jump;
};

namespace {

// Handed to each HostForward as its way to wait.
asio::awaitable<void> pauseOnGui(int seconds) { co_await guiDelay(std::chrono::seconds(seconds)); }

}  // namespace

// The bridge is shared because background builds and verifiers hold it too.
ForwardingService::ForwardingService(QObject* parent)
    : QObject(parent), hostKeys_(HostKeyPromptBridge::create()),
      builderQueue_(std::make_unique<DetachedBackgroundQueue>()) {
    connect(hostKeys_.get(), &HostKeyPromptBridge::pendingChanged, this, &ForwardingService::hostKeysChanged);
}

ForwardingService::~ForwardingService() {
    // The forwards' own tasks run on this service's executor and end with
    // it; none may call back into it meanwhile.
    for (const auto& [id, forward] : sessions_) forward->setOnChange(nullptr);
}

// Only stores the handle; nothing starts before the next reconcile(). A pass under way keeps the
// copy it took.
void ForwardingService::setDatabase(VaultDatabase database) { database_ = std::move(database); }

// Example: a run began with requested_ at 3 and a new call takes ticket 4. That run ends with
// covered_ at 3, so the caller stays in waiting_ and the loop makes another run. Calls made during
// one run share the next.
asio::awaitable<void> ForwardingService::reconcile() {
    if (!database_) co_return;
    const std::uint64_t ticket = ++requested_;
    auto [sender, receiver] = makeOneShot<bool>();
    // Queued before drive(), so that the run finds this caller when it answers.
    waiting_.emplace_back(ticket, std::move(sender));
    drive();
    std::error_code ignored;
    // A failed wait becomes an ignored code instead of an exception, since reconcile() must not
    // fail.
    co_await std::move(receiver).wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// Without a database, later reconcile() calls return at once. The stopping happens in the queue,
// so this returns before the forwards have ended.
void ForwardingService::stopAll() {
    database_.reset();
    resetPending_ = true;
    drive();
}

// The flag is set here and not in runQueue(), so that two calls before the coroutine first runs
// cannot start two queues.
void ForwardingService::drive() {
    if (driving_) return;
    driving_ = true;
    // A task of the service's own: a caller that goes away (a closed
    // window) never leaves the queue stuck.
    spawnOnGui(this, runQueue());
}

// A reset goes ahead of the reconciles. Callers already waiting are still answered afterwards, by
// a pass that finds no database.
asio::awaitable<void> ForwardingService::runQueue() {
    while (resetPending_ || covered_ < requested_) {
        if (resetPending_) {
            // Lowered before the wait: a stopAll() that arrives while forwards are stopping raises
            // it again and gets its own turn.
            resetPending_ = false;
            co_await stopEverything();
            continue;
        }
        // Taken before the pass, because requests made during it may concern changes its read did
        // not see.
        const std::uint64_t covers = requested_;
        try {
            co_await reconcileOnce();
        } catch (const std::exception&) {
        }
        // Also set after a pass that threw, or the loop would repeat it at once and its callers
        // would keep waiting.
        covered_ = covers;
        // Answer every caller whose request this run covered.
        auto answered = std::stable_partition(waiting_.begin(), waiting_.end(),
                                              [covers](const auto& entry) { return entry.first > covers; });
        // With covers at 5 and tickets 4, 5 and 6, the partition leaves 4 and 5 at the tail. They
        // leave waiting_ before any is answered, since a woken caller may ask again and append to
        // it.
        std::vector<OneShotSender<bool>> done;
        for (auto entry = answered; entry != waiting_.end(); ++entry) done.push_back(std::move(entry->second));
        waiting_.erase(answered, waiting_.end());
        for (auto& sender : done) std::move(sender).send(true);
    }
    // No wait lies between the last loop test and this line, so no request can slip in unseen.
    driving_ = false;
}

namespace {

// The frame owns the database copy. One transaction keeps the four lists consistent with each
// other, and nullopt tells a failed read from an empty store.
asio::awaitable<std::optional<std::tuple<std::vector<ForwardingRuleRecord>, std::vector<HostRecord>,
                                         std::vector<IdentityRecord>, std::vector<KeyRecord>>>>
readLists(VaultDatabase database) {
    try {
        auto lists = co_await database.dbQueue()->asyncRead(
            [](Connection& db) {
                return db.readTransaction([](Connection& db) {
                    return std::make_tuple(fetchAllRecords<ForwardingRuleRecord>(db), fetchAllRecords<HostRecord>(db),
                                           fetchAllRecords<IdentityRecord>(db), fetchAllRecords<KeyRecord>(db));
                });
            },
            asio::use_awaitable);
        co_return lists;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace

asio::awaitable<void> ForwardingService::reconcileOnce() {
    if (!database_) co_return;
    // A copy, because stopAll() can empty database_ during the waits below.
    const VaultDatabase database = *database_;

    auto read = co_await readLists(database);
    // A failed read changes nothing: an empty list would stop every forward.
    if (!read || resetPending_) co_return;
    StoreLists lists{std::move(std::get<0>(*read)), std::move(std::get<1>(*read)), std::move(std::get<2>(*read)),
                     std::move(std::get<3>(*read))};

    // The new signatures stay local until the end, so a pass that leaves early keeps the old ones.
    auto [decision, signatures] = ForwardingLifecycle::decide(signatures_, lists.rules);

    for (const std::string& hostID : decision.stop) {
        const auto found = sessions_.find(hostID);
        if (found == sessions_.end()) continue;
        // Keeps the forward alive through stop(); the erase then goes by key, so no iterator is
        // held across the wait.
        const std::shared_ptr<HostForward> forward = found->second;
        co_await forward->stop();
        sessions_.erase(hostID);
    }

    std::vector<HostStart> starts;
    for (const std::string& hostID : decision.start) {
        const auto host = std::find_if(lists.hosts.begin(), lists.hosts.end(),
                                       [&](const HostRecord& record) { return record.id == hostID; });
        // Not started and not blocked: it keeps its signature.
        if (host == lists.hosts.end()) continue;
        HostStart start{hostID, *host, {}, std::nullopt, nullptr};
        for (const ForwardingRuleRecord& rule : lists.rules) {
            if (rule.hostId == hostID && rule.enabled) start.rules.push_back(rule);
        }
        starts.push_back(std::move(start));
    }

    if (!starts.empty()) {
        // Stored keys may need a derivation each: built off the GUI thread.
        auto [sender, receiver] = makeOneShot<std::vector<HostStart>>();
        auto held = std::make_shared<OneShotSender<std::vector<HostStart>>>(std::move(sender));
        // The job owns the starts and lists it works on, so it reads no member of the service off
        // the GUI thread.
        runInBackground(
            *builderQueue_, this,
            [starts = std::move(starts), lists = std::move(lists), knownHosts = database.knownHosts(),
             prompt = std::shared_ptr<HostKeyPrompt>(hostKeys_)]() mutable {
                for (HostStart& start : starts) {
                    try {
                        start.spec = makeConnectionSpec(start.host, lists.identities, lists.keys);
                        start.jump = buildJumpChain(start.host, lists.hosts, lists.identities, lists.keys, knownHosts,
                                                    prompt, {});
                    } catch (...) {
                        // One unusable host must not spoil the others. Both fields are cleared
                        // because spec may already be set when the jump chain throws.
                        start.spec.reset();
                        start.jump.reset();
                    }
                }
                // A captured variable is not moved by a plain return, hence the explicit move.
                return std::move(starts);
            },
            [held](std::vector<HostStart> built) { std::move(*held).send(std::move(built)); });
        std::error_code error;
        starts = co_await std::move(receiver).wait(asio::redirect_error(asio::use_awaitable, error));
        // A reset meanwhile: nothing starts, and the reset clears the rest.
        if (error || resetPending_) co_return;
    }

    std::set<std::string> blocked;
    for (HostStart& start : starts) {
        if (!start.spec) {
            blocked.insert(start.hostID);
            // Without a signature the host looks new to the next decide(), so it is tried again
            // even if its rules stay the same.
            signatures.erase(start.hostID);
            continue;
        }
        auto forward = HostForward::create(std::move(*start.spec), makeForwardingVerifier(database.knownHosts(), hostKeys_),
                                           std::move(start.jump), std::move(start.rules), GuiExecutor(this),
                                           &pauseOnGui);
        // A copy of sessions_ can keep a forward alive longer than the service; the QPointer is
        // null by then.
        forward->setOnChange([service = QPointer<ForwardingService>(this)] {
            if (service) service->recount();
        });
        // Registered before start(), so that a change reported during the start is already
        // counted.
        sessions_[start.hostID] = forward;
        forward->start();
    }

    signatures_ = std::move(signatures);
    publishBlocked(std::move(blocked));
    recount();
}

// Walks a copy, which holds the forwards across the waits. Clearing the signatures lets a database
// set later start its hosts afresh.
asio::awaitable<void> ForwardingService::stopEverything() {
    const auto running = sessions_;
    for (const auto& [hostID, forward] : running) co_await forward->stop();
    sessions_.clear();
    signatures_.clear();
    publishBlocked({});
    recount();
}

// The member is replaced before the signal, so slots read the new set.
void ForwardingService::publishBlocked(std::set<std::string> blocked) {
    if (blocked == blockedHostIDs_) return;
    blockedHostIDs_ = std::move(blocked);
    emit blockedHostIDsChanged();
}

// Counted from scratch, so repeated callbacks cannot make it drift: forwards with 2 and 1 active
// tunnels give 3, and a second call with nothing changed emits nothing. Both values are gathered
// before the first signal.
void ForwardingService::recount() {
    int active = 0;
    std::set<std::string> connected;
    for (const auto& [hostID, forward] : sessions_) {
        active += forward->activeTunnels();
        if (forward->connected()) connected.insert(hostID);
    }
    if (active != activeTunnelCount_) {
        activeTunnelCount_ = active;
        emit activeTunnelCountChanged();
    }
    if (connected != connectedHostIDs_) {
        connectedHostIDs_ = std::move(connected);
        emit connectedHostIDsChanged();
    }
}

namespace {

// Writes only the switch (and the update time) onto the row as stored, read
// inside the write, so that an edit made elsewhere is kept.
asio::awaitable<void> storeSwitch(const VaultDatabase& database, std::string ruleID, bool enabled) {
    // The time is taken at the call, not when the write gets its turn.
    return database.dbQueue()->asyncWrite(
        [ruleID = std::move(ruleID), enabled, now = database.timestampText()](Connection& db) {
            std::optional<ForwardingRuleRecord> stored = fetchRecord<ForwardingRuleRecord>(db, {ruleID});
            // Thrown out of the write, so setRule() answers false for a deleted rule as for any
            // failed write.
            if (!stored) throw RecordNotFoundError(ForwardingRuleRecord::tableName);
            stored->enabled = enabled;
            stored->updatedAt = now;
            updateRecord(db, *stored);
        },
        asio::use_awaitable);
}

}  // namespace

// Only the id of `rule` is used, so outdated fields in the caller's copy are not written. The
// answer comes after the reconcile, not right after the write.
asio::awaitable<bool> ForwardingService::setRule(ForwardingRuleRecord rule, bool enabled) {
    bool written = false;
    if (database_) {
        auto write = storeSwitch(*database_, std::move(rule.id), enabled);
        try {
            co_await std::move(write);
            written = true;
        } catch (const std::exception&) {
        }
    }
    co_await reconcile();
    co_return written;
}

asio::awaitable<std::map<std::string, TunnelCounters>> ForwardingService::tunnelCounters() {
    std::map<std::string, TunnelCounters> counters;
    // A reconcile may change sessions_ during the waits. The forwards are asked in turn, so the
    // figures are not from one instant.
    const auto running = sessions_;
    for (const auto& [hostID, forward] : running) {
        auto answered = co_await forward->tunnelCounters();
        // A rule already answered keeps its first figures.
        counters.insert(answered.begin(), answered.end());
    }
    co_return counters;
}

}  // namespace orrindel
