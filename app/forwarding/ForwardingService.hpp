#pragma once

#include <SSHEngine/TunnelCounters.hpp>
#include <vault-store/VaultDatabase.hpp>
#include <vault-store/records/VaultRecords.hpp>

#include <asio/awaitable.hpp>

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace orrindel {

class HostKeyPromptBridge;

// Runs the saved port forwards of the open vault. For now it only holds the
// database the main window hands it, lets go of it when told to stop,
// answers a reconcile at once with no forward running and stores a rule's
// switch.
class ForwardingService : public QObject {
    Q_OBJECT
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
    // fails. Virtual so that tests can watch who asks for it.
    virtual asio::awaitable<void> reconcile();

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

    // Stops every forward and releases the database (the vault was reset).
    void stopAll();

signals:
    void activeTunnelCountChanged();
    void connectedHostIDsChanged();
    void blockedHostIDsChanged();
    void hostKeysChanged();

private:
    const std::shared_ptr<HostKeyPromptBridge> hostKeys_;
    std::optional<VaultDatabase> database_;
    int activeTunnelCount_ = 0;
    std::set<std::string> connectedHostIDs_;
    std::set<std::string> blockedHostIDs_;
};

}  // namespace orrindel
