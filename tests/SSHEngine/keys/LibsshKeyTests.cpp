/*
 * Checks that keys parsed by SSHPrivateKeyImporter survive the conversion to libssh handles. The
 * first tests need no server: they compare converted keys with what libssh itself reads from the
 * ssh-keygen files, and with the public lines of generated keys. The login tests then use
 * converted keys and certificates against a real sshd, which proves that they can sign. Denied
 * logins serve as the counterpart, showing that the server does tell keys apart.
 */
#include <SSHEngine/keys/LibsshKey.hpp>

#include "KeygenKeys.hpp"

#include <SSHEngine/keys/SSHKeyGenerator.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>

#include <tests/fixtures/SshdTest.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

using test::KeySpec;
using test::keygenKey;
using test::keyPassphrase;

// A failed import is recorded without ending the test and leaves the handle null, so callers
// assert on the result before using it.
LibsshKey libsshPublicKeyFile(const std::filesystem::path& path) {
    ssh_key key = nullptr;
    EXPECT_EQ(ssh_pki_import_pubkey_file(path.c_str(), &key), SSH_OK) << path;
    return LibsshKey(key);
}

class LibsshHandoffTest : public testing::TestWithParam<KeySpec> {};

TEST_P(LibsshHandoffTest, ImportedKeyBecomesTheKeyLibsshReadsFromTheFile) {
    const auto& spec = GetParam();
    const auto& file = keygenKey(spec);
    const auto key = SSHPrivateKeyImporter::parse(
        file.text, spec.encrypted ? std::optional<std::string_view>(keyPassphrase) : std::nullopt);

    const LibsshKey converted = toLibsshKey(key);
    ASSERT_TRUE(converted);
    EXPECT_EQ(ssh_key_is_private(converted.get()), 1);
    const LibsshKey reference = libsshPublicKeyFile(file.publicKey);
    ASSERT_TRUE(reference);
    // ssh_key_cmp returns 0 for equal keys. The reference comes from the .pub file, which the
    // importer never sees.
    EXPECT_EQ(ssh_key_cmp(converted.get(), reference.get(), SSH_KEY_CMP_PUBLIC), 0);

    // Matching public parts say nothing about the private part, so that is compared as well where
    // libssh can read the file without a passphrase.
    if (!spec.encrypted) {
        ssh_key original = nullptr;
        ASSERT_EQ(ssh_pki_import_privkey_file(file.privateKey.c_str(), nullptr, nullptr, nullptr, &original), SSH_OK);
        const LibsshKey owned(original);
        EXPECT_EQ(ssh_key_cmp(converted.get(), owned.get(), SSH_KEY_CMP_PRIVATE), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(SshKeygenKeys, LibsshHandoffTest, testing::ValuesIn(test::acceptedKeySpecs()),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             // Test names may not contain dashes: \"p256-plain\" becomes
                             // \"p256_plain\".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(LibsshKeyTest, GeneratedKeysConvert) {
    for (const auto kind : {SSHKeyGenerator::Kind::ed25519, SSHKeyGenerator::Kind::ecdsaP256}) {
        const auto generated = SSHKeyGenerator::generate(kind, "comment");
        const auto converted = toLibsshKey(SSHPrivateKeyImporter::parse(generated.privatePEM, std::nullopt));
        ASSERT_TRUE(converted);
        char* base64 = nullptr;
        ASSERT_EQ(ssh_pki_export_pubkey_base64(converted.get(), &base64), SSH_OK);
        // Rebuilds the public line from the private key alone, so both halves of the generated
        // pair must belong together.
        EXPECT_EQ(generated.publicLine, generated.algorithm() + " " + base64 + " comment");
        // libssh allocated the text, so it is released with libssh's own function.
        ssh_string_free_char(base64);
    }
}

// ---- Against a real sshd ----------------------------------------------------

struct SessionFree {
    // Runs after a failed connect too, and disconnects before the session's memory is released.
    void operator()(ssh_session session) const noexcept {
        ssh_disconnect(session);
        ssh_free(session);
    }
};

class LibsshKeyLoginTest : public fixtures::SharedSshdTest {
protected:
    // One blocking public-key login; the host key is not what is tested here.
    static int login(ssh_key key) {
        std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionFree> session(ssh_new());
        const std::string user = fixtures::defaultLoginUser();
        // libssh reads the port option through a pointer to unsigned int, so the variable must
        // have that type.
        const unsigned int port = sshd().port();
        // Zero turns off the reading of ssh configuration files, so settings on the machine cannot
        // change the login. The known hosts options below likewise keep the user's files out of
        // it.
        const int noConfig = 0;
        ssh_options_set(session.get(), SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
        ssh_options_set(session.get(), SSH_OPTIONS_USER, user.c_str());
        ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
        ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
        if (ssh_connect(session.get()) != SSH_OK) {
            ADD_FAILURE() << "connect: " << ssh_get_error(session.get());
            // Differs from SSH_AUTH_DENIED, so a broken connection cannot pass for the refusal
            // that some tests expect.
            return SSH_AUTH_ERROR;
        }
        // The null user name makes libssh use the one set in the options.
        return ssh_userauth_publickey(session.get(), nullptr, key);
    }

    static SSHPrivateKey importKey(const fixtures::KeyPair& pair, std::optional<std::string_view> passphrase) {
        return SSHPrivateKeyImporter::parse(test::readFile(pair.privateKey), passphrase);
    }
};

TEST_F(LibsshKeyLoginTest, ConvertedPrivateKeysSign) {
    const auto ed25519 = sshd().generateClientKey(fixtures::KeyType::Ed25519, keyPassphrase);
    const auto p256 = sshd().generateClientKey(fixtures::KeyType::Ecdsa);
    // Never authorized, so its denial shows that the other two logins succeed because of their
    // keys.
    const auto stranger = sshd().generateClientKey(fixtures::KeyType::Ed25519);
    sshd().authorizeKey(ed25519);
    sshd().authorizeKey(p256);

    // The temporary key lives until the end of the full expression, so the raw handle stays valid
    // throughout the login.
    EXPECT_EQ(login(toLibsshKey(importKey(ed25519, keyPassphrase)).get()), SSH_AUTH_SUCCESS);
    EXPECT_EQ(login(toLibsshKey(importKey(p256, std::nullopt)).get()), SSH_AUTH_SUCCESS);
    EXPECT_EQ(login(toLibsshKey(importKey(stranger, std::nullopt)).get()), SSH_AUTH_DENIED);
}

TEST_F(LibsshKeyLoginTest, CertifiedKeyLogsInWhereThePlainKeyCannot) {
    const auto ca = sshd().makeCertificateAuthority();
    // This key is never authorized by itself; access has to come from the certificate, which names
    // the login user as its principal.
    const auto user = sshd().generateClientKey(fixtures::KeyType::Ecdsa);
    const auto other = sshd().generateClientKey(fixtures::KeyType::Ecdsa);
    const auto certificatePath =
        sshd().signUserCertificate(user, ca, "some-id", {fixtures::defaultLoginUser()});
    const auto certificate = SSHPrivateKeyImporter::parseCertificate(test::readFile(certificatePath));
    EXPECT_EQ(certificate.keyId, "some-id");
    const auto certificateKey = toLibsshCertificate(certificate);
    ASSERT_TRUE(certificateKey);
    // The certificate type follows the signed key, here ECDSA on P-256.
    EXPECT_EQ(ssh_key_type(certificateKey.get()), SSH_KEYTYPE_ECDSA_P256_CERT01);

    const auto certified = toLibsshCertifiedKey(importKey(user, std::nullopt), certificate);
    ASSERT_TRUE(certified);
    EXPECT_EQ(login(certified.get()), SSH_AUTH_SUCCESS);
    // The same private key without its certificate is denied, so the certificate is what opened
    // the login above.
    EXPECT_EQ(login(toLibsshKey(importKey(user, std::nullopt)).get()), SSH_AUTH_DENIED);
    // Whether libssh refuses to attach another key's certificate or the
    // server refuses the login, that key never gets in.
    const auto mismatched = toLibsshCertifiedKey(importKey(other, std::nullopt), certificate);
    if (mismatched) {
        EXPECT_NE(login(mismatched.get()), SSH_AUTH_SUCCESS);
    }
}

}  // namespace
}  // namespace orrindel
