#pragma once

#include <VaultCore/Timestamps.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace orrindel {

// The vault database's source of "now"; tests pass a fixed one.
using VaultClock = std::function<std::chrono::system_clock::time_point()>;

inline VaultClock systemVaultClock() {
    return [] { return std::chrono::system_clock::now(); };
}

// One reading of the clock in the store's timestamp text. Called on the
// caller's thread, before an operation is queued, so the stamp records the
// moment of the call.
inline std::string timestampNow(const VaultClock& clock) { return vaultTimestampText(clock()); }

}  // namespace orrindel
