#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <QObject>

#include <optional>

namespace orrindel {

// Runs the saved port forwards of the open vault. For now it only holds the
// database the main window hands it and lets go of it when told to stop.
class ForwardingService final : public QObject {
    Q_OBJECT
public:
    explicit ForwardingService(QObject* parent = nullptr);

    const VaultDatabase* database() const noexcept { return database_ ? &*database_ : nullptr; }
    void setDatabase(VaultDatabase database);

    // Stops every forward and releases the database (the vault was reset).
    void stopAll();

private:
    std::optional<VaultDatabase> database_;
};

}  // namespace orrindel
