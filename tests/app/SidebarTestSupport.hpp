/*
 * Builds records and lists for sidebar tests from a few arguments, with fixed values in the
 * remaining fields. The functions return plain records that a test may still change, for example
 * to add an identity, before it stores them or hands them to an index; SidebarStore gathers such
 * records and turns them into the shared lists.
 */
#pragma once

#include <app/main-window/SidebarRows.hpp>

#include <vault-records/VaultRecords.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {

// Records for sidebar trees, with only what the sidebar reads filled in.
inline VaultRecord sidebarVault(std::string id, std::string name = "Vault", VaultColor color = VaultColor::teal) {
    return VaultRecord{std::move(id), std::move(name), color, 0, "", ""};
}

// An empty parent puts the group at the top level. Equal sort orders, as with the default, leave
// the order to the name.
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
    // The port is 22 for telnet and local shell hosts too.
    host.port = 22;
    return host;
}

// The loaded lists of a window, written out by a test.
struct SidebarStore {
    std::vector<VaultRecord> vaults;
    std::vector<HostGroupRecord> groups;
    std::vector<HostRecord> hosts;
    std::vector<IdentityRecord> identities;
    std::vector<KeyRecord> keys;

    // The lists are copies: records changed afterwards need another call.
    SidebarLists lists() const {
        return {std::make_shared<const std::vector<VaultRecord>>(vaults),
                std::make_shared<const std::vector<HostRecord>>(hosts),
                std::make_shared<const std::vector<HostGroupRecord>>(groups),
                std::make_shared<const std::vector<IdentityRecord>>(identities),
                std::make_shared<const std::vector<KeyRecord>>(keys)};
    }
};

}  // namespace orrindel::test
