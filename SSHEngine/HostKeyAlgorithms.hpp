#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

// Host key types (as OpenSSH public-key lines name them) the verifier can
// meet.
std::span<const std::string_view> verifiableHostKeyTypes();

// The host-key algorithm list for the key exchange: the algorithms of the
// key types already trusted for this host and port first, then the rest of
// the engine's list. An honest server then presents a key we know, so a
// changed key shows as changed instead of as a second, new key type. Empty
// when nothing is known (libssh's own order stays).
std::string hostKeyAlgorithmPreference(const std::vector<std::string>& knownKeyTypes);

}  // namespace orrindel
