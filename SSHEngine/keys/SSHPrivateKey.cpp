/*
 * Builds a private key from its raw secret and derives the public forms from it. The factory
 * computes the public key first, so an object exists only if that worked; the constructor then
 * encodes the blob that publicLine later prints.
 */
#include <SSHEngine/keys/SSHPrivateKey.hpp>

#include <SSHEngine/keys/KeyMaterial.hpp>
#include <SSHEngine/keys/SSHWire.hpp>
#include <VaultCore/Base64.hpp>

#include <utility>

namespace orrindel {

namespace {

Bytes publicBlobOf(SSHKeyType type, const Bytes& publicKey) {
    Bytes blob;
    appendString(blob, sshKeyTypeName(type));
    if (type != SSHKeyType::ed25519) {
        appendString(blob, sshKeyCurveName(type));
    }
    appendString(blob, ByteView(publicKey));
    return blob;
}

}  // namespace

std::optional<SSHPrivateKey> SSHPrivateKey::fromSecret(SSHKeyType type, ByteView secret) {
    auto publicKey = KeyMaterial::publicKeyOf(type, secret);
    if (!publicKey) {
        return std::nullopt;
    }
    return SSHPrivateKey(type, SecureBytes(secret), std::move(*publicKey));
}

// publicBlob_ is built from type_ and publicKey_, so it must stay declared after both: members are
// initialised in declaration order.
SSHPrivateKey::SSHPrivateKey(SSHKeyType type, SecureBytes secret, Bytes publicKey)
    : type_(type),
      secret_(std::move(secret)),
      publicKey_(std::move(publicKey)),
      publicBlob_(publicBlobOf(type_, publicKey_)) {}

std::string SSHPrivateKey::publicLine() const { return openSSHPublicLine(publicBlob_); }

std::string openSSHPublicLine(ByteView publicBlob) {
    SSHWireReader reader(publicBlob);
    return reader.readName() + " " + base64Encode(publicBlob);
}

}  // namespace orrindel
