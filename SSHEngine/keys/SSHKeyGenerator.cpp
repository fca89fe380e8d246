/*
 * Makes a new key pair in memory: a secret is drawn for the chosen type, SSHPrivateKey derives the
 * public half from it, and OpenSSHKeyWriter encodes both as text.
 */
#include <SSHEngine/keys/SSHKeyGenerator.hpp>

#include <SSHEngine/keys/KeyMaterial.hpp>
#include <SSHEngine/keys/OpenSSHKeyWriter.hpp>
#include <SSHEngine/keys/SSHPrivateKey.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>

#include <stdexcept>

namespace orrindel {

std::string GeneratedKey::algorithm() const { return SSHPrivateKeyImporter::algorithmName(publicLine); }

namespace SSHKeyGenerator {

GeneratedKey generate(Kind kind, std::string_view comment) {
    // Every kind other than ed25519 becomes P-256, so a new Kind needs its own case here.
    const SSHKeyType type = kind == Kind::ed25519 ? SSHKeyType::ed25519 : SSHKeyType::ecdsaP256;
    const SecureBytes secret = KeyMaterial::generateSecret(type);
    const auto key = SSHPrivateKey::fromSecret(type, ByteView(secret.ptr(), secret.count()));
    if (!key) {
        throw std::runtime_error("a generated key was not valid");
    }
    const GuardedBytes text = OpenSSHKeyWriter::encodePrivateKey(*key, comment);
    return {SecretText(textOf(text)), key->publicLine() + " " + std::string(comment)};
}

}  // namespace SSHKeyGenerator

}  // namespace orrindel
