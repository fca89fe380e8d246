/*
 * Indexes the loaded records by id and checks an SSH host's references against those indexes. The
 * result is the first problem found, in the order login, key, jump host, so a host with two of
 * them shows the second only after the first is mended.
 */
#include <app/main-window/HostWarning.hpp>

namespace orrindel {

HostReferences::HostReferences(const std::vector<HostRecord>& hosts, const std::vector<IdentityRecord>& identities,
                               const std::vector<KeyRecord>& keys) {
    identities_.reserve(identities.size());
    for (const IdentityRecord& identity : identities) identities_.emplace(identity.id, &identity);  // first one wins
    keys_.reserve(keys.size());
    for (const KeyRecord& key : keys) keys_.insert(key.id);
    hosts_.reserve(hosts.size());
    for (const HostRecord& host : hosts) hosts_.insert(host.id);
}

const IdentityRecord* HostReferences::identity(std::string_view id) const {
    const auto found = identities_.find(id);
    return found == identities_.end() ? nullptr : found->second;
}

std::optional<QString> hostWarning(const HostRecord& host, const HostReferences& references) {
    if (host.connType != ConnType::ssh) return std::nullopt;
    if (!host.identityId) return std::nullopt;
    const IdentityRecord* identity = references.identity(*host.identityId);
    if (!identity) return QStringLiteral("This host's saved identity was deleted. Edit it to pick another.");
    // A key login that names no key gets the same text as one whose key is not in the list. Logins
    // of the other methods skip this test and go on to the jump host.
    if (identity->authMethod == AuthMethod::key && (!identity->keyId || !references.hasKey(*identity->keyId))) {
        return QStringLiteral("The key for identity \u201C") + QString::fromStdString(identity->label) +
               QStringLiteral("\u201D was deleted. Edit the host to choose another key or login method.");
    }
    if (host.jumpHostId && !references.hasHost(*host.jumpHostId)) {
        return QStringLiteral("This host's jump host was deleted. Edit it to choose another or clear it.");
    }
    return std::nullopt;
}

}  // namespace orrindel
