#pragma once

#include <SSHEngine/OneShot.hpp>
#include <SSHEngine/TunnelCounters.hpp>
#include <vault-records/VaultRecords.hpp>
#include <vault-store/ForwardingLifecycle.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orrindel {

class BackgroundQueue;
class HostForward;
class HostKeyPromptBridge;

// Runs the enabled forwarding rules of the open vault in the background: one
// HostForward per host with enabled rules, restarted when those rules
// change. A host whose login or jump chain would need the user is not
// started and is listed as blocked until a later reconcile finds it usable.
// Nothing is reported to the user; a lock stops nothing.
//
// Lives on the GUI thread for the whole application. Reconciles run one at a
// time; the logins and keys are turned into connections off the GUI thread.
class ForwardingService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int activeTunnelCount READ activeTunnelCount NOTIFY activeTunnelCountChanged)
    Q_PROPERTY(std::set<std::string> connectedHostIDs READ connectedHostIDs NOTIFY connectedHostIDsChanged)
    Q_PROPERTY(std::set<std::string> blockedHostIDs READ blockedHostIDs NOTIFY blockedHostIDsChanged)
public:
    explicit ForwardingService(QObject* parent = nullptr);
    ~ForwardingService() override;

    // The application's one trust bridge: every host-key verifier of the
    // application asks through it. Its pendingChanged is republished as
    // hostKeysChanged.
    const std::shared_ptr<HostKeyPromptBridge>& hostKeys() const noexcept { return hostKeys_; }

    const VaultDatabase* database() const noexcept { return database_ ? &*database_ : nullptr; }
    void setDatabase(VaultDatabase database);

    // Brings the running forwards in line with the stored rules; returns at
    // once while there is no database. Runs on the GUI thread and never
    // fails. A call made while a reconcile runs completes after a run that
    // began after it. Virtual so that tests can watch who asks for it.
    virtual asio::awaitable<void> reconcile();

    // Publishes the active tunnels and connected hosts of the running
    // forwards.
    void recount();

    // The number of active tunnels over all running forwards.
    int activeTunnelCount() const noexcept { return activeTunnelCount_; }

    // Ids of the hosts whose forward is connected, and of the hosts the last
    // reconcile left unstarted because their login or jump chain would need
    // the user.
    const std::set<std::string>& connectedHostIDs() const noexcept { return connectedHostIDs_; }
    const std::set<std::string>& blockedHostIDs() const noexcept { return blockedHostIDs_; }

    // Stores `rule` with its switch set to `enabled` (only that column, on
    // the row as stored), then reconciles either way. Answers whether the
    // write succeeded; a rule no longer stored is a failure.
    asio::awaitable<bool> setRule(ForwardingRuleRecord rule, bool enabled);

    // The byte counters of every running rule, by rule id.
    asio::awaitable<std::map<std::string, TunnelCounters>> tunnelCounters();

    // Releases the database at once and stops every forward after the
    // reconcile under way, if any (the vault was reset): no forward starts
    // after it.
    void stopAll();

    // The running forwards by host id.
    const std::map<std::string, std::shared_ptr<HostForward>>& sessions() const noexcept { return sessions_; }

signals:
    void activeTunnelCountChanged();
    void connectedHostIDsChanged();
    void blockedHostIDsChanged();
    void hostKeysChanged();

private:
    struct StoreLists;
    struct HostStart;

    // Runs the queued reconciles and stops, one after another, until none
    // is left.
    void drive();
    asio::awaitable<void> runQueue();
    asio::awaitable<void> reconcileOnce();
    asio::awaitable<void> stopEverything();
    void publishBlocked(std::set<std::string> blocked);

    const std::shared_ptr<HostKeyPromptBridge> hostKeys_;
    std::optional<VaultDatabase> database_;
    int activeTunnelCount_ = 0;
    std::set<std::string> connectedHostIDs_;
    std::set<std::string> blockedHostIDs_;
    std::map<std::string, std::shared_ptr<HostForward>> sessions_;
    ForwardingLifecycle::SignatureMap signatures_;

    // Reconciles asked for, and those a finished run covered; the callers
    // waiting for theirs.
    std::uint64_t requested_ = 0;
    std::uint64_t covered_ = 0;
    std::vector<std::pair<std::uint64_t, OneShotSender<bool>>> waiting_;
    bool driving_ = false;
    bool resetPending_ = false;
    std::unique_ptr<BackgroundQueue> builderQueue_;
};

}  // namespace orrindel
