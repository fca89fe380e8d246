/*
 * Makes sheet values through one factory per kind, each filling just the fields its kind needs,
 * and turns a value into the identifier string that tells one sheet from another.
 */
#include <app/main-window/SidebarSheet.hpp>

#include <utility>

namespace orrindel {

SidebarSheet SidebarSheet::editVault(VaultRecord vault) {
    SidebarSheet sheet(Kind::editVault);
    sheet.vault_ = std::move(vault);
    return sheet;
}

SidebarSheet SidebarSheet::newHost(std::optional<std::string> vaultID, std::optional<std::string> groupID) {
    SidebarSheet sheet(Kind::newHost);
    sheet.vaultID_ = std::move(vaultID);
    sheet.groupID_ = std::move(groupID);
    return sheet;
}

SidebarSheet SidebarSheet::editHost(HostRecord host) {
    SidebarSheet sheet(Kind::editHost);
    sheet.host_ = std::move(host);
    return sheet;
}

SidebarSheet SidebarSheet::connect(HostRecord host) {
    SidebarSheet sheet(Kind::connect);
    sheet.host_ = std::move(host);
    return sheet;
}

SidebarSheet SidebarSheet::newVault() { return SidebarSheet(Kind::newVault); }

SidebarSheet SidebarSheet::exportVault() { return SidebarSheet(Kind::exportVault); }

SidebarSheet SidebarSheet::importVault() { return SidebarSheet(Kind::importVault); }

// Kinds that carry a record add its id, so host a gives edit-host-a for editing and connect-a for
// connecting, while host b gives edit-host-b. The dereferences rely on the factory for that kind
// having filled vault_ or host_; a new kind that reads them must do the same.
QString SidebarSheet::identifier() const {
    switch (kind_) {
    case Kind::editVault: return QStringLiteral("edit-vault-") + QString::fromStdString(vault_->id);
    case Kind::newHost: return QStringLiteral("new-host");
    case Kind::editHost: return QStringLiteral("edit-host-") + QString::fromStdString(host_->id);
    case Kind::connect: return QStringLiteral("connect-") + QString::fromStdString(host_->id);
    case Kind::newVault: return QStringLiteral("new-vault");
    case Kind::exportVault: return QStringLiteral("export");
    case Kind::importVault: return QStringLiteral("import");
    }
    return {};
}

}  // namespace orrindel
