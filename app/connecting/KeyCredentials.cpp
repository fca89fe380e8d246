#include <app/connecting/KeyCredentials.hpp>

#include <SSHEngine/keys/LibsshKey.hpp>
#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <SSHEngine/keys/Utf8.hpp>

#include <optional>
#include <string_view>

namespace orrindel {

namespace {

// A key our importer accepted is one libssh reads as well; should it ever
// refuse one, the connect must fail here rather than offer no key at all.
LibsshKey checked(LibsshKey key, const char* what) {
    if (!key) throw PrivateKeyParseError::malformed(std::string("libssh refused the ") + what);
    return key;
}

}  // namespace

SSHAuth sshAuth(const KeyRecord& key) {
    std::optional<std::string_view> passphrase;
    if (key.passphrase) passphrase = *key.passphrase;
    SSHPrivateKey privateKey = SSHPrivateKeyImporter::parse(key.privatePem, passphrase);
    // Only tried here: the credential keeps the key in guarded memory, and
    // libssh gets a key object of its own for each login.
    checked(toLibsshKey(privateKey), "key");

    // The importer trims the same set itself; blank means no certificate.
    if (!key.certificate || trimWhitespace(*key.certificate).empty()) return SSHAuth::privateKey(std::move(privateKey));

    const SSHCertificate certificate = SSHPrivateKeyImporter::parseCertificate(*key.certificate);
    return SSHAuth::certificate(std::move(privateKey),
                                adoptSSHKey(checked(toLibsshCertificate(certificate), "certificate").release()));
}

}  // namespace orrindel
