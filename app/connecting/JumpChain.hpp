#pragma once

#include <app/connecting/JumpSpec.hpp>

#include <SSHEngine/ConnectionSpec.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <vault-records/VaultRecords.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace orrindel {

// A value, or the user sentence (from makeJumpHop a reason fragment) that
// tells why there is none.
template <class T>
class Resolved {
public:
    static Resolved ok(T value) { return Resolved(std::move(value)); }
    static Resolved failed(std::string reason) { return Resolved(Failure{std::move(reason)}); }

    bool isOK() const noexcept { return std::holds_alternative<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const std::string& reason() const { return std::get<Failure>(state_).reason; }

private:
    struct Failure {
        std::string reason;
    };
    explicit Resolved(T value) : state_(std::move(value)) {}
    explicit Resolved(Failure failure) : state_(std::move(failure)) {}

    std::variant<T, Failure> state_;
};

// The credentials of stored keys, parsed off the GUI thread before a
// connect is resolved: key id → its credential, none when it can't be
// loaded (damaged text, wrong or missing passphrase, unsupported type).
using LoadedKeys = std::map<std::string, std::optional<SSHAuth>, std::less<>>;

// The store's lists a connect reads; records are matched by identifier, the
// first match wins. They must outlive the calls.
struct ConnectRecords {
    const std::vector<HostRecord>& hosts;
    const std::vector<IdentityRecord>& identities;
    const std::vector<KeyRecord>& keys;

    const HostRecord* host(std::string_view id) const;
    const IdentityRecord* identity(std::string_view id) const;
    const KeyRecord* key(std::string_view id) const;
};

// The key records a connect to `host` may need: its own login's key when
// `withOwnLogin`, then each jump host's along its chain (until the chain
// ends, breaks or loops). Each key once.
std::vector<KeyRecord> keysForConnect(const HostRecord& host, bool withOwnLogin, const ConnectRecords& records);
// Parses each key with its stored passphrase and certificate. Blocking (an
// encrypted key costs a derivation): run it off the GUI thread.
LoadedKeys loadKeys(const std::vector<KeyRecord>& keys);

// A jump host's own login, which must be stored: the spec to reach it
// (80 × 24), or why it can't be used.
Resolved<ConnectionSpec> makeJumpHop(const HostRecord& jump, const ConnectRecords& records, const LoadedKeys& keys);

// The chain of jump hosts in front of `host`: none when it has no jump
// host; else the hop to its jump host (verified by a new verifier from
// `makeVerifier`) in front of that host's own chain. `visited` holds the
// hosts met so far on the way from the target. The first failing check,
// walking outwards from the target, gives the sentence.
Resolved<std::shared_ptr<const JumpSpec>> resolveJumpChain(const HostRecord& host, std::set<std::string> visited,
                                                           const ConnectRecords& records, const LoadedKeys& keys,
                                                           const std::function<HostKeyVerifier()>& makeVerifier);

}  // namespace orrindel
