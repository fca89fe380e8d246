/*
 * Turns stored records into the chain of logins that leads to a host through its jump hosts.
 * keysForConnect collects the key records, loadKeys parses them, and resolveJumpChain then builds
 * the links recursively, with makeJumpHop supplying each login. That last step parses no key
 * itself, so a key missing from the loaded map makes its hop fail. Both walks along the chain
 * remember the hosts they passed, which ends them on a loop.
 */
#include <app/connecting/JumpChain.hpp>

#include <app/connecting/KeyCredentials.hpp>
#include <VaultCore/StackWipe.hpp>

#include <algorithm>

namespace orrindel {

namespace {

// The result points into the caller's vector, so it holds only while that list is neither changed
// nor destroyed. Null when no record matches.
template <class Record>
const Record* findByID(const std::vector<Record>& records, std::string_view id) {
    const auto found = std::find_if(records.begin(), records.end(), [&](const Record& record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

ConnectionSpec specFor(const HostRecord& host, const std::string& username, SSHAuth auth) {
    return ConnectionSpec{host.address, host.port, username, std::move(auth), 80, 24};
}

}  // namespace

const HostRecord* ConnectRecords::host(std::string_view id) const { return findByID(hosts, id); }
const IdentityRecord* ConnectRecords::identity(std::string_view id) const { return findByID(identities, id); }
const KeyRecord* ConnectRecords::key(std::string_view id) const { return findByID(keys, id); }

std::vector<KeyRecord> keysForConnect(const HostRecord& host, bool withOwnLogin, const ConnectRecords& records) {
    std::vector<KeyRecord> wanted;
    // Skips without a word a login that has no identity, no key or a dangling id; for a jump host,
    // makeJumpHop reports the reason later.
    const auto addLoginKey = [&](const HostRecord& of) {
        if (!of.identityId) return;
        const IdentityRecord* identity = records.identity(*of.identityId);
        if (identity == nullptr || identity->authMethod != AuthMethod::key || !identity->keyId) return;
        const KeyRecord* key = records.key(*identity->keyId);
        if (key == nullptr) return;
        const bool known = std::any_of(wanted.begin(), wanted.end(), [&](const KeyRecord& k) { return k.id == key->id; });
        if (!known) wanted.push_back(*key);
    };
    if (withOwnLogin) addLoginKey(host);
    std::set<std::string> visited;
    const HostRecord* current = &host;
    // insert() tells whether the id was new, which stops a loop: with A → B → A, A and B go in,
    // then A is found again and the walk ends.
    while (current->jumpHostId && visited.insert(current->id).second) {
        const HostRecord* jump = records.host(*current->jumpHostId);
        if (jump == nullptr) break;
        addLoginKey(*jump);
        current = jump;
    }
    return wanted;
}

namespace {

// A frame of its own below loadKeys, which wipes it once it is done.
__attribute__((noinline)) LoadedKeys loadEach(const std::vector<KeyRecord>& keys) {
    LoadedKeys loaded;
    for (const KeyRecord& key : keys) {
        try {
            loaded.emplace(key.id, sshAuth(key));
        } catch (const std::exception&) {
            // An unreadable key gets an empty entry instead of ending the load, so the other keys
            // stay usable and only a hop that needs this one fails.
            loaded.emplace(key.id, std::nullopt);
        }
    }
    return loaded;
}

}  // namespace

LoadedKeys loadKeys(const std::vector<KeyRecord>& keys) {
    // The returned map object lies above the area wiped next, so the wipe does not touch it.
    LoadedKeys loaded = loadEach(keys);
    // Reading a key leaves pieces of it in the locals of the frames below.
    wipeStackBelow();
    return loaded;
}

Resolved<ConnectionSpec> makeJumpHop(const HostRecord& jump, const ConnectRecords& records, const LoadedKeys& keys) {
    using Result = Resolved<ConnectionSpec>;
    // Null stands both for a host without an identity and for an id that matches no record.
    const IdentityRecord* identity = jump.identityId ? records.identity(*jump.identityId) : nullptr;
    if (identity == nullptr) return Result::failed("set a saved identity (key or password).");
    switch (identity->authMethod) {
    case AuthMethod::password:
        if (!identity->password || identity->password->empty()) {
            return Result::failed("its identity has no stored password.");
        }
        return Result::ok(specFor(jump, identity->username, SSHAuth::password(*identity->password)));
    case AuthMethod::key: {
        if (!identity->keyId || records.key(*identity->keyId) == nullptr) {
            return Result::failed("its identity has no key.");
        }
        const auto loaded = keys.find(*identity->keyId);
        // Covers a key that was never loaded as well as one whose parsing failed.
        if (loaded == keys.end() || !loaded->second) return Result::failed("its key couldn't be loaded.");
        return Result::ok(specFor(jump, identity->username, *loaded->second));
    }
    // Leaves the switch for the failure at the end, as no one is asked for a password here.
    case AuthMethod::prompt:
        break;
    }
    return Result::failed("it uses ask-each-time auth, which a jump host can't use.");
}

Resolved<std::shared_ptr<const JumpSpec>> resolveJumpChain(const HostRecord& host, std::set<std::string> visited,
                                                           const ConnectRecords& records, const LoadedKeys& keys,
                                                           const std::function<HostKeyVerifier()>& makeVerifier) {
    using Result = Resolved<std::shared_ptr<const JumpSpec>>;
    // Ends the recursion: a null link means that this host is reached without a jump host.
    if (!host.jumpHostId) return Result::ok(nullptr);
    // With A → B → A, the calls for A and B each add their host, and the third call finds A again.
    // A host that jumps to itself is caught on the second call.
    if (visited.contains(host.id)) return Result::failed("The jump-host chain has a loop.");
    const HostRecord* jump = records.host(*host.jumpHostId);
    if (jump == nullptr) {
        return Result::failed("\u201c" + host.label + "\u201d points at a jump host that was deleted. Edit it to fix.");
    }
    if (jump->connType != ConnType::ssh) return Result::failed("A jump host must be an SSH host.");
    Resolved<ConnectionSpec> hop = makeJumpHop(*jump, records, keys);
    if (!hop.isOK()) {
        return Result::failed("Jump host \u201c" + jump->label + "\u201d can't be used: " + hop.reason());
    }
    // Made before the rest of the chain is resolved, so makeVerifier has already run for the
    // nearer hops when a farther one fails.
    HostKeyVerifier verifier = makeVerifier();
    visited.insert(host.id);
    Result further = resolveJumpChain(*jump, std::move(visited), records, keys, makeVerifier);
    if (!further.isOK()) return further;
    // Links are built from the far end back. For target T behind A, itself behind B, the call for
    // A returns B's link with no next one, and the call for T returns A's link holding B's.
    return Result::ok(std::make_shared<const JumpSpec>(hop.value(), std::move(verifier), further.value()));
}

}  // namespace orrindel
