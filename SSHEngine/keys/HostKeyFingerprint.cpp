#include <SSHEngine/keys/HostKeyFingerprint.hpp>

#include <VaultCore/Base64.hpp>
#include <VaultCore/Fatal.hpp>

#include <openssl/evp.h>

#include <array>

namespace orrindel::HostKeyFingerprint {

std::string sha256(ByteView publicKeyBlob) {
    std::array<std::uint8_t, 32> digest{};
    if (EVP_Digest(publicKeyBlob.data(), publicKeyBlob.size(), digest.data(), nullptr, EVP_sha256(), nullptr) != 1) {
        fatalError("SHA-256 failed");
    }
    return "SHA256:" + base64Encode(digest, false);
}

}  // namespace orrindel::HostKeyFingerprint
