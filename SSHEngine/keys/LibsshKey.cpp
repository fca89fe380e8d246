#include <SSHEngine/keys/LibsshKey.hpp>

#include <SSHEngine/keys/OpenSSHKeyWriter.hpp>
#include <VaultCore/Base64.hpp>

#include <sodium.h>

#include <string>

namespace orrindel {

LibsshKey toLibsshKey(const SSHPrivateKey& key) {
    GuardedBytes text = OpenSSHKeyWriter::encodePrivateKey(key, {});
    text.push_back('\0');
    ssh_key imported = nullptr;
    const int result = ssh_pki_import_privkey_base64(reinterpret_cast<const char*>(text.data()), nullptr, nullptr,
                                                     nullptr, &imported);
    // Wiped here already rather than when the buffer is released.
    sodium_memzero(text.data(), text.size());
    LibsshKey owned(imported);
    if (result != SSH_OK) {
        return {};
    }
    return owned;
}

LibsshKey toLibsshCertificate(const SSHCertificate& certificate) {
    const auto type = ssh_key_type_from_name(certificate.typeName.c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) {
        return {};
    }
    ssh_key imported = nullptr;
    const int result = ssh_pki_import_cert_base64(base64Encode(certificate.blob).c_str(), type, &imported);
    LibsshKey owned(imported);
    if (result != SSH_OK) {
        return {};
    }
    return owned;
}

LibsshKey toLibsshCertifiedKey(const SSHPrivateKey& key, const SSHCertificate& certificate) {
    LibsshKey privateKey = toLibsshKey(key);
    const LibsshKey certificateKey = toLibsshCertificate(certificate);
    if (!privateKey || !certificateKey ||
        ssh_pki_copy_cert_to_privkey(certificateKey.get(), privateKey.get()) != SSH_OK) {
        return {};
    }
    return privateKey;
}

}  // namespace orrindel
