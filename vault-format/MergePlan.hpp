#pragma once

#include <vault-format/VaultPayload.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The values of a merge import: the local vault as the planner sees it, and
// the plan it answers, which the preview shows and the store writes.
namespace orrindel {

// Every row of the local store, table by table, in the order the store read
// them. Identifiers are unique per table, known hosts per (hostname, port,
// keyType) and tombstones per (entity, id); the planner relies on it.
struct LocalVaultState {
    std::vector<PayloadVault> vaults{};
    std::vector<PayloadIdentity> identities{};
    std::vector<PayloadKey> keys{};
    std::vector<PayloadHost> hosts{};
    std::vector<PayloadHostGroup> groups{};
    std::vector<PayloadForwardingRule> forwardingRules{};
    std::vector<PayloadKnownHost> knownHosts{};
    std::vector<PayloadTombstone> tombstones{};

    bool operator==(const LocalVaultState&) const = default;
};

// One row, named by its table ("vault", "key", "identity", "host",
// "host_group", "forwarding_rule") and identifier.
struct EntityRef {
    std::string entity{};
    std::string id{};

    bool operator==(const EntityRef&) const = default;
};

// A host key known on both sides with different key material; the local one
// stays.
struct KnownHostConflict {
    PayloadKnownHost local{};
    PayloadKnownHost remote{};

    bool operator==(const KnownHostConflict&) const = default;
};

// One reference of an accepted imported row that the planner had to change,
// and how.
struct ReferentialRepair {
    class Resolution {
    public:
        enum class Kind { reassignedToImportedVault, nulled, droppedMissingParent };

        // The reference now names the "Imported" vault with this identifier.
        static Resolution reassignedToImportedVault(std::string vaultId) {
            return Resolution(Kind::reassignedToImportedVault, std::move(vaultId));
        }
        // The optional reference was cleared.
        static Resolution nulled() { return Resolution(Kind::nulled, {}); }
        // The row itself is left out of the import.
        static Resolution droppedMissingParent() { return Resolution(Kind::droppedMissingParent, {}); }

        Kind kind() const noexcept { return kind_; }
        // Empty unless the kind is reassignedToImportedVault.
        const std::string& importedVaultId() const noexcept { return vaultId_; }

        bool operator==(const Resolution&) const = default;

    private:
        Resolution(Kind kind, std::string vaultId) : kind_(kind), vaultId_(std::move(vaultId)) {}

        Kind kind_;
        std::string vaultId_;
    };

    std::string entity{};
    std::string id{};
    std::string field{};  // the member name in the exchange file, e.g. "groupId"
    Resolution resolution;

    bool operator==(const ReferentialRepair&) const = default;
};

// What a merge does. The resolved lists are exactly what gets written, already
// repaired; the other lists describe the merge for the preview.
struct MergePlan {
    // New rows, and the "Imported" vault last.
    std::vector<EntityRef> inserts{};
    // Rows newer than the local copy.
    std::vector<EntityRef> updates{};
    // Rows not applied: the local copy or a tombstone is as new or newer.
    std::vector<EntityRef> skips{};
    // Local rows that a newer imported tombstone removes. The store's cascades
    // go with them; no resolved row refers to anything they remove.
    std::vector<EntityRef> deletions{};
    std::vector<PayloadTombstone> importedTombstones{};
    std::vector<PayloadKnownHost> knownHostInserts{};
    std::vector<KnownHostConflict> knownHostConflicts{};
    std::vector<ReferentialRepair> referentialRepairs{};
    std::optional<PayloadVault> importedVault{};
    std::vector<PayloadVault> resolvedVaults{};
    std::vector<PayloadIdentity> resolvedIdentities{};
    std::vector<PayloadKey> resolvedKeys{};
    std::vector<PayloadHost> resolvedHosts{};
    std::vector<PayloadHostGroup> resolvedGroups{};
    std::vector<PayloadForwardingRule> resolvedForwardingRules{};
    std::vector<PayloadKnownHost> resolvedKnownHosts{};

    bool operator==(const MergePlan&) const = default;
};

}  // namespace orrindel

template <>
struct std::hash<orrindel::EntityRef> {
    std::size_t operator()(const orrindel::EntityRef& ref) const noexcept;
};
