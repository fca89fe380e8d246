/*
 * Gets the wire blob by decoding libssh's Base64 export and reads the type from the blob itself;
 * an export, decoding or parse failure gives an empty value.
 */
#include <SSHEngine/LibsshPublicKey.hpp>

#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/SSHWire.hpp>
#include <VaultCore/Base64.hpp>

namespace orrindel {

Bytes publicKeyBlob(ssh_key key)
{
    char* text = nullptr;
    if (key == nullptr || ssh_pki_export_pubkey_base64(key, &text) != SSH_OK || text == nullptr) return {};
    auto blob = base64Decode(text);
    // libssh allocated the text, so its own function frees it.
    ssh_string_free_char(text);
    return blob.value_or(Bytes{});
}

std::string publicKeyBlobType(ByteView blob)
{
    try {
        SSHWireReader reader(blob);
        return reader.readName();
    } catch (const PrivateKeyParseError&) {
        return {};
    }
}

}  // namespace orrindel
