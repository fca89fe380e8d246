#pragma once

#include <SSHEngine/keys/GuardedBytes.hpp>
#include <SSHEngine/keys/SSHPrivateKey.hpp>

#include <cstddef>
#include <string_view>

// Writes unencrypted OpenSSH private keys ("openssh-key-v1" in its text
// armour). Everything is built in guarded memory, because the result holds
// the secret in the clear.
namespace orrindel::OpenSSHKeyWriter {

inline constexpr std::size_t base64LineLength = 70;

// The armoured text of key with comment (UTF-8, written unchanged), ending
// in a line feed. The check integer is drawn from the system's random source.
GuardedBytes encodePrivateKey(const SSHPrivateKey& key, std::string_view comment);

// The private key's fields after its type string, as the container stores
// them (Ed25519: public key, seed + public key; ECDSA: curve, point, mpint).
GuardedBytes privateKeyFields(const SSHPrivateKey& key);

// BEGIN line, standard padded Base64 in lines of 70 characters, END line,
// each ending in a line feed.
GuardedBytes wrapPEM(ByteView container);

// SSH mpint of a non-negative big-endian number: leading zero bytes dropped
// (one byte always remains), a zero byte prefixed when the top bit is set.
GuardedBytes mpint(ByteView unsignedNumber);

}  // namespace orrindel::OpenSSHKeyWriter
