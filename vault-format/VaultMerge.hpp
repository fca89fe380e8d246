#pragma once

#include <vault-format/MergePlan.hpp>
#include <vault-format/VaultPayload.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Decides how an imported payload merges into the local vault, without
// touching the store. Rows match by identifier and the newer updatedAt wins;
// tombstones act both ways; host keys match by (hostname, port, keyType) and a
// different key is reported, not written; references that would dangle after
// the merge (or cross into another vault) are cleared, adopted by a new vault
// named "Imported", or, for forwarding rules without a host, the rule is left
// out. Every change is recorded in the plan.
namespace orrindel::VaultMerge {

// The identity of a trusted host key, as the store's unique key.
struct KHKey {
    std::string hostname{};
    std::int64_t port{};
    std::string keyType{};

    bool operator==(const KHKey&) const = default;
};

// Pure: no store, file or clock. `now` becomes both timestamps of the
// "Imported" vault; `newId` is called at most once, only when that vault is
// needed.
MergePlan plan(const VaultPayload& imported, const LocalVaultState& localState, std::string_view now,
               const std::function<std::string()>& newId);

}  // namespace orrindel::VaultMerge

template <>
struct std::hash<orrindel::VaultMerge::KHKey> {
    std::size_t operator()(const orrindel::VaultMerge::KHKey& key) const noexcept;
};
