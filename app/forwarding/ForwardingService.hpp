#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

#include <QObject>

#include <memory>
#include <optional>

namespace orrindel {

class HostKeyPromptBridge;

// Runs the saved port forwards of the open vault. For now it only holds the
// database the main window hands it, lets go of it when told to stop, and
// answers a reconcile at once with no forward running.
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

    // Stops every forward and releases the database (the vault was reset).
    void stopAll();

signals:
    void activeTunnelCountChanged();
    void hostKeysChanged();

private:
    const std::shared_ptr<HostKeyPromptBridge> hostKeys_;
    std::optional<VaultDatabase> database_;
    int activeTunnelCount_ = 0;
};

}  // namespace orrindel
