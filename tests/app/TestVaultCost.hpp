#pragma once

#include <VaultCore/Kdf.hpp>

#include <cstdint>

namespace orrindel::test {

// The keyslot cost of every vault the tests make: the smallest memory cost a
// stored keyslot may name, without calibration, so that a derivation takes
// microseconds. The application reads such a keyslot like any other.
inline constexpr std::int64_t testVaultMemKiB = Kdf::minStoredMemKiB;
inline constexpr bool testVaultCalibrated = false;

}  // namespace orrindel::test
