#pragma once

#include <vault-store/records/VaultRecords.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orrindel::test {

// Records for sidebar trees, with only what the sidebar reads filled in.
inline VaultRecord sidebarVault(std::string id, std::string name = "Vault", VaultColor color = VaultColor::teal) {
    return VaultRecord{std::move(id), std::move(name), color, 0, "", ""};
}

inline HostGroupRecord sidebarGroup(std::string id, std::string vaultId, std::optional<std::string> parent,
                                    std::string name, std::int64_t sortOrder = 0) {
    return HostGroupRecord{std::move(id), std::move(vaultId), std::move(parent), std::move(name), sortOrder, "", ""};
}

inline HostRecord sidebarHost(std::string id, std::string vaultId, std::optional<std::string> groupId,
                              std::string label, std::string address = "10.0.0.1", ConnType type = ConnType::ssh) {
    HostRecord host;
    host.id = std::move(id);
    host.vaultId = std::move(vaultId);
    host.groupId = std::move(groupId);
    host.label = std::move(label);
    host.address = std::move(address);
    host.connType = type;
    host.port = 22;
    return host;
}

}  // namespace orrindel::test
