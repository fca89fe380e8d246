#pragma once

#include <vault-records/VaultRecords.hpp>

#include <QString>

#include <optional>
#include <string>

namespace orrindel {

// A sheet of the main window with what it is opened for. Its identifier
// decides whether a new value replaces the sheet being shown: the same
// identifier keeps the open sheet.
class SidebarSheet {
public:
    enum class Kind { editVault, newHost, editHost, connect, newVault, exportVault, importVault };

    static SidebarSheet editVault(VaultRecord vault);
    // Every new-host request has the same identifier, whatever its vault and group.
    static SidebarSheet newHost(std::optional<std::string> vaultID, std::optional<std::string> groupID);
    static SidebarSheet editHost(HostRecord host);
    static SidebarSheet connect(HostRecord host);
    static SidebarSheet newVault();
    static SidebarSheet exportVault();
    static SidebarSheet importVault();

    Kind kind() const noexcept { return kind_; }
    QString identifier() const;

    // editVault's vault.
    const std::optional<VaultRecord>& vault() const noexcept { return vault_; }
    // editHost's and connect's host.
    const std::optional<HostRecord>& host() const noexcept { return host_; }
    // newHost's preferred vault and group.
    const std::optional<std::string>& vaultID() const noexcept { return vaultID_; }
    const std::optional<std::string>& groupID() const noexcept { return groupID_; }

private:
    explicit SidebarSheet(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::optional<VaultRecord> vault_;
    std::optional<HostRecord> host_;
    std::optional<std::string> vaultID_;
    std::optional<std::string> groupID_;
};

}  // namespace orrindel
