/*
 * Turns stored host, login and key records into what a forward needs to connect.
 * makeConnectionSpec resolves the host's login by id and makes a credential of it; buildJumpChain
 * does the same for each jump host and gives every hop a verifier of its own. Lookups return
 * pointers into the caller's vectors, so these must not change during a call. Whatever can't be
 * resolved ends in an exception, so no partial spec or chain is ever returned.
 */
#include <app/forwarding/ForwardingBuilders.hpp>

#include <app/connecting/KeyCredentials.hpp>

#include <SSHEngine/VaultStoreKnownHostStore.hpp>
#include <VaultCore/Uuid.hpp>

#include <algorithm>

namespace orrindel {

namespace {

// A linear search in which the first of several equal ids wins. The result points into records and
// is null when no record has the id.
template <class Record>
const Record* findByID(const std::vector<Record>& records, const std::string& id) {
    const auto found = std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

SSHAuth storedCredential(const IdentityRecord& login, const std::vector<KeyRecord>& keys) {
    switch (login.authMethod) {
    case AuthMethod::password:
        // Used as stored: a password of one blank is a password.
        if (!login.password || login.password->empty()) throw NeedsInteraction();
        return SSHAuth::password(*login.password);
    case AuthMethod::key: {
        if (!login.keyId) throw NeedsInteraction();
        const KeyRecord* key = findByID(keys, *login.keyId);
        if (key == nullptr) throw NeedsInteraction();
        return sshAuth(*key);
    }
    case AuthMethod::prompt:
        break;
    }
    // Reached by a login that prompts, and by a stored value that no case names.
    throw NeedsInteraction();
}

}  // namespace

HostKeyVerifier makeForwardingVerifier(const KnownHostRepository& knownHosts, std::shared_ptr<HostKeyPrompt> prompt) {
    return HostKeyVerifier(std::make_shared<VaultStoreKnownHostStore>(knownHosts), std::move(prompt),
                           HostKeyVerifier::defaultNow, [] { return newUuidText(); });
}

ConnectionSpec makeConnectionSpec(const HostRecord& host, const std::vector<IdentityRecord>& identities,
                                  const std::vector<KeyRecord>& keys) {
    // The cheap checks come first, so a host without a usable login fails before any key is turned
    // into a credential.
    if (host.connType != ConnType::ssh) throw NeedsInteraction();
    if (!host.identityId) throw NeedsInteraction();
    const IdentityRecord* login = findByID(identities, *host.identityId);
    if (login == nullptr) throw NeedsInteraction();
    SSHAuth auth = storedCredential(*login, keys);
    return ConnectionSpec{host.address, host.port, login->username, std::move(auth), 80, 24};
}

std::shared_ptr<const JumpSpec> buildJumpChain(const HostRecord& host, const std::vector<HostRecord>& hosts,
                                               const std::vector<IdentityRecord>& identities,
                                               const std::vector<KeyRecord>& keys,
                                               const KnownHostRepository& knownHosts,
                                               const std::shared_ptr<HostKeyPrompt>& prompt,
                                               std::set<std::string> visited) {
    // Walked from the target outwards, then linked from the far end, so that
    // a long chain costs no deep recursion; the checks run in the same order
    // a recursive walk would make them.
    struct Hop {
        ConnectionSpec spec;
        HostKeyVerifier verifier;
    };
    std::vector<Hop> hops;
    const HostRecord* current = &host;
    while (current->jumpHostId) {
        // A host is entered before its jump host is looked up. With A jumping through B and B
        // through A, the passes enter A, then B, and the third throws on A; a host that names
        // itself throws on the second pass. The last host of a chain has no jump host and is never
        // entered.
        if (!visited.insert(current->id).second) throw BrokenChain();
        const HostRecord* jump = findByID(hosts, *current->jumpHostId);
        if (jump == nullptr || jump->connType != ConnType::ssh) throw BrokenChain();
        ConnectionSpec spec = makeConnectionSpec(*jump, identities, keys);
        hops.push_back({std::move(spec), makeForwardingVerifier(knownHosts, prompt)});
        current = jump;
    }
    // Each hop takes the chain built so far as its next link, so the walk must run backwards. For
    // hops B, C it makes C with a null link, then B holding C, and returns B. Without hops the
    // result is null.
    std::shared_ptr<const JumpSpec> chain;
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        chain = std::make_shared<const JumpSpec>(std::move(hop->spec), std::move(hop->verifier), std::move(chain));
    }
    return chain;
}

}  // namespace orrindel
