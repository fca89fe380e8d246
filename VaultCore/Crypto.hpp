#pragma once

#include <VaultCore/Bytes.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <cstddef>
#include <optional>

// Random bytes and XChaCha20-Poly1305 sealing. Every failure to seal or open,
// wrong key or nonce lengths included, answers nothing; only a broken random
// source stops the program. Empty associated data and no associated data seal
// alike.
namespace orrindel::Crypto {

inline constexpr std::size_t keyLength = 32;
inline constexpr std::size_t nonceLength = 24;
inline constexpr std::size_t tagLength = 16;

struct Sealed {
    Bytes sealed;  // ciphertext followed by the 16-byte tag
    Bytes nonce;   // 24 bytes
};

// count random bytes; a negative count stops the program.
Bytes random(std::ptrdiff_t count);

// count random bytes drawn straight into guarded memory, for new keys.
SecureBytes randomKey(std::size_t count);

// Seals under a fresh random nonce.
std::optional<Sealed> seal(ByteView plainText, const SecureBytes& key, ByteView associatedData = {});

// Deterministic: the same inputs always give the same sealed text.
std::optional<Bytes> sealWithNonce(ByteView plainText, const SecureBytes& key, ByteView associatedData,
                                   ByteView nonce);

std::optional<Bytes> open(ByteView sealed, ByteView nonce, const SecureBytes& key, ByteView associatedData = {});

// As open, for a sealed secret: the plain text is written straight into
// guarded memory.
std::optional<SecureBytes> openSecret(ByteView sealed, ByteView nonce, const SecureBytes& key,
                                      ByteView associatedData = {});

}  // namespace orrindel::Crypto
