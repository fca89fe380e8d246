#pragma once

#include <SSHEngine/keys/SSHKeyType.hpp>
#include <VaultCore/Bytes.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <optional>

// The curve arithmetic behind our private keys: the public key of a secret,
// and new secrets.
namespace orrindel::KeyMaterial {

// The raw public key of a secret of sshKeySecretLength(type) bytes: 32 bytes
// for Ed25519, the uncompressed point for ECDSA. Nothing when the secret is
// not a valid key (wrong length, an ECDSA scalar of zero or not below the
// group order).
std::optional<Bytes> publicKeyOf(SSHKeyType type, ByteView secret);

// A new random secret: an Ed25519 seed, or an ECDSA scalar whose public point
// has the smaller of the two possible y coordinates (compact-representable).
// Throws std::runtime_error when libcrypto fails.
SecureBytes generateSecret(SSHKeyType type);

}  // namespace orrindel::KeyMaterial
