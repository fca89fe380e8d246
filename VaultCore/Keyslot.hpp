#pragma once

#include <VaultCore/KeyslotFile.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orrindel {

struct NewKeyslot {
    KeyslotFile file;
    SecureBytes masterKey;
};

// Seals the 32-byte master key under a key derived from the master password.
// Passwords enter the derivation as their UTF-8 bytes, unnormalised.
namespace Keyslot {

inline constexpr std::int64_t fileVersion = 1;
inline constexpr std::string_view kdfAlgo = "argon2id";
inline constexpr std::string_view wrapAlgo = "xchacha20-poly1305";
inline constexpr std::size_t masterKeyLength = 32;

// A new master key sealed under password. With calibrate the memory cost is
// measured on this machine and memKiB is ignored. Stops the program when the
// derivation or the seal fails (memKiB outside the readable bounds counts as
// a failed derivation: such a keyslot could never be opened again).
NewKeyslot create(std::string_view password, std::int64_t memKiB, bool calibrate,
                  std::chrono::system_clock::time_point createdAt);

// The master key, or nothing for a wrong password or a damaged or
// out-of-bounds keyslot.
std::optional<SecureBytes> unwrap(std::string_view password, const KeyslotFile& file);

// The same master key sealed under newPassword with a fresh salt and nonce;
// createdAt is carried over unchanged. Nothing when the old password does not
// unwrap file or the new cost is unusable.
std::optional<KeyslotFile> rewrap(std::string_view oldPassword, std::string_view newPassword,
                                  const KeyslotFile& file, std::int64_t memKiB, bool keepMemKiB);

}  // namespace Keyslot
}  // namespace orrindel
