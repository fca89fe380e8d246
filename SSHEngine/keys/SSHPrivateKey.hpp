#pragma once

#include <SSHEngine/keys/SSHKeyType.hpp>
#include <VaultCore/Bytes.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <optional>
#include <string>

namespace orrindel {

// A private key as the engine holds it: its type, the raw secret in guarded
// memory (Ed25519 seed or ECDSA scalar at curve width) and the public key
// blob computed from that secret. Move-only, like its secret.
class SSHPrivateKey final {
public:
    // Nothing when the secret is not a valid key of that type.
    static std::optional<SSHPrivateKey> fromSecret(SSHKeyType type, ByteView secret);

    SSHKeyType type() const noexcept { return type_; }
    const SecureBytes& secret() const noexcept { return secret_; }
    // Raw public key: 32 bytes for Ed25519, the uncompressed point for ECDSA.
    const Bytes& publicKey() const noexcept { return publicKey_; }
    // SSH wire form: string type, then the type's public fields.
    const Bytes& publicBlob() const noexcept { return publicBlob_; }
    // "type Base64(blob)", without a comment.
    std::string publicLine() const;

private:
    SSHPrivateKey(SSHKeyType type, SecureBytes secret, Bytes publicKey);

    SSHKeyType type_;
    SecureBytes secret_;
    Bytes publicKey_;
    Bytes publicBlob_;
};

// The OpenSSH public-key text of a key blob: the type name from the blob's
// first string, one space, the standard Base64 of the whole blob. Throws
// PrivateKeyParseError::malformed when the blob has no complete first string.
std::string openSSHPublicLine(ByteView publicBlob);

}  // namespace orrindel
