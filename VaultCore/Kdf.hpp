#pragma once

#include <VaultCore/Bytes.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// Argon2id (version 1.3, one lane) from a password to a key in guarded memory.
namespace orrindel::Kdf {

inline constexpr std::int64_t smallestMemKiB = 65536;
inline constexpr std::int64_t largestMemKiB = 262144;
inline constexpr std::int64_t iterations = 3;
inline constexpr double calibrationTargetMs = 250.0;
inline constexpr std::size_t saltLength = 16;
inline constexpr std::int64_t keyLength = 32;

// Costs taken from a file (keyslot, exchange envelope) must lie within these
// bounds before any derivation starts: a hostile file could otherwise ask for
// terabytes of memory or billions of passes and hang or kill the program.
// Every cost this program writes lies inside them.
inline constexpr std::int64_t minStoredIterations = 1;
inline constexpr std::int64_t maxStoredIterations = 16;
inline constexpr std::int64_t minStoredMemKiB = 8;
inline constexpr std::int64_t maxStoredMemKiB = 1048576;  // 1 GiB
bool storedCostWithinBounds(std::int64_t iterations, std::int64_t memKiB) noexcept;

// Nothing when the salt is not 16 bytes, a cost or the output length is out
// of the library's range, or the memory cannot be allocated.
std::optional<SecureBytes> derive(ByteView password, ByteView salt, std::int64_t opsLimit,
                                  std::int64_t memLimitBytes, std::int64_t outputLength);

// Times one derivation at memKiB with the fixed operations cost, in
// milliseconds; nothing when the derivation failed.
using TimedDerivation = std::function<std::optional<double>(std::int64_t memKiB)>;

// The memory cost for a new store: 65536, 131072 or 262144 KiB, the first
// whose derivation takes at least targetMs (262144 whatever it takes). A
// derivation that fails ends the calibration with the last cost that
// succeeded, so a store is never created with a cost this machine cannot pay.
std::int64_t calibrate(double targetMs);
std::int64_t calibrate(double targetMs, const TimedDerivation& timedDerivation);

}  // namespace orrindel::Kdf
