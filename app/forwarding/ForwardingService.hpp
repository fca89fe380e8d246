#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

#include <QObject>

#include <optional>

namespace orrindel {

// Runs the saved port forwards of the open vault. For now it only holds the
// database the main window hands it, lets go of it when told to stop, and
// answers a reconcile at once with no forward running.
class ForwardingService : public QObject {
    Q_OBJECT
public:
    explicit ForwardingService(QObject* parent = nullptr);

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

private:
    std::optional<VaultDatabase> database_;
    int activeTunnelCount_ = 0;
};

}  // namespace orrindel
