#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orrindel {

inline constexpr std::size_t bcryptHashInputLength = 64;   // a SHA-512 digest
inline constexpr std::size_t bcryptHashOutputLength = 32;

// OpenBSD's bcrypt_hash: one salted Blowfish key schedule, 64 rounds of
// re-keying with salt and password, then 64 encryptions of a fixed text.
std::array<std::uint8_t, bcryptHashOutputLength> bcryptHash(
    std::span<const std::uint8_t, bcryptHashInputLength> hashedPassword,
    std::span<const std::uint8_t, bcryptHashInputLength> hashedSalt);

// OpenBSD's bcrypt_pbkdf, filling all of out. Password and salt may be empty.
// Refuses (false, out untouched) zero rounds or an empty out; the cost grows
// linearly with rounds and with out's size in 32-byte blocks.
bool bcryptPbkdf(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                 std::span<std::uint8_t> out);

}  // namespace orrindel
