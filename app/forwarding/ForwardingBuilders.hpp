#pragma once

#include <app/connecting/JumpSpec.hpp>

#include <SSHEngine/ConnectionSpec.hpp>
#include <SSHEngine/HostKeyPrompt.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <vault-records/VaultRecords.hpp>
#include <vault-store/KnownHostRepository.hpp>

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

// How a background forward reaches its host from what the vault stores,
// never asking anyone: a login that would need the user, or a chain of jump
// hosts that cannot be walked, is an error instead. Pure functions of their
// arguments, without Qt; callable from any thread. A stored encrypted key
// costs a derivation: call them off the GUI thread.
namespace orrindel {

// The host's login can't be completed unattended: not an SSH host, no
// login or a missing one, a login that asks each time, no stored password,
// no key or a missing one.
class NeedsInteraction final : public std::exception {
public:
    const char* what() const noexcept override { return "needs interaction"; }
};

// A jump host of the chain repeats a host already walked through, is
// missing, or is not an SSH host.
class BrokenChain final : public std::exception {
public:
    const char* what() const noexcept override { return "broken jump chain"; }
};

// The verifier every forwarding connection uses: the vault's known hosts
// and the application's trust bridge, the engine's clock, new UUID texts.
HostKeyVerifier makeForwardingVerifier(const KnownHostRepository& knownHosts, std::shared_ptr<HostKeyPrompt> prompt);

// The host's connection (80 × 24) from its stored login. Throws
// NeedsInteraction, or the key importer's PrivateKeyParseError unchanged
// for a stored key that can't be read.
ConnectionSpec makeConnectionSpec(const HostRecord& host, const std::vector<IdentityRecord>& identities,
                                  const std::vector<KeyRecord>& keys);

// The host's chain of jump hosts, its own jump host first; none without
// one. `visited` holds the hosts walked through so far (empty at first).
// Each hop's login is built before the hop's own jump host is looked at.
// Throws BrokenChain, or what makeConnectionSpec throws for a hop.
std::shared_ptr<const JumpSpec> buildJumpChain(const HostRecord& host, const std::vector<HostRecord>& hosts,
                                               const std::vector<IdentityRecord>& identities,
                                               const std::vector<KeyRecord>& keys,
                                               const KnownHostRepository& knownHosts,
                                               const std::shared_ptr<HostKeyPrompt>& prompt,
                                               std::set<std::string> visited);

}  // namespace orrindel
