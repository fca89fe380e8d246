#pragma once

#include <app/main-window/WindowAlert.hpp>

#include <vault-records/VaultRecords.hpp>

#include <QString>

#include <functional>
#include <vector>

namespace orrindel {

// The confirmations of the sidebar's three deletions. Names are quoted as
// they are; the vault's counts cover every host and group of the vault in
// the loaded lists, at any depth and whatever the search shows.
QString hostDeleteMessage(const HostRecord& host);
QString vaultDeleteMessage(const VaultRecord& vault, const std::vector<HostRecord>& hosts,
                           const std::vector<HostGroupRecord>& groups);
QString groupDeleteMessage(const HostGroupRecord& group);

// The alert of kind deleteHost, deleteVault or deleteGroup: its title, the
// message, "Delete" (destructive) running `confirm`, then "Cancel".
WindowAlert deleteAlert(AlertKind kind, QString message, std::function<void()> confirm);

}  // namespace orrindel
