#pragma once

#include <vault-records/VaultRecords.hpp>

#include <QString>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orrindel {

// Lookups by identifier into the loaded hosts, logins and keys. Holds views
// into the three lists, which must outlive it unchanged.
class HostReferences {
public:
    HostReferences(const std::vector<HostRecord>& hosts, const std::vector<IdentityRecord>& identities,
                   const std::vector<KeyRecord>& keys);

    // The first login with that identifier, if any.
    const IdentityRecord* identity(std::string_view id) const;
    bool hasKey(std::string_view id) const { return keys_.contains(id); }
    bool hasHost(std::string_view id) const { return hosts_.contains(id); }

private:
    std::unordered_map<std::string_view, const IdentityRecord*> identities_;
    std::unordered_set<std::string_view> keys_;
    std::unordered_set<std::string_view> hosts_;
};

// Why a host cannot be opened as it stands, read from the loaded lists only:
// an SSH host's saved login that is gone, the key of its key login that is
// gone (checked before the jump host), or its jump host that is gone.
// Nothing for telnet and local-shell hosts, nor for a host without a saved
// login (the connect flow asks for one and checks the jump host itself).
std::optional<QString> hostWarning(const HostRecord& host, const HostReferences& references);

}  // namespace orrindel
