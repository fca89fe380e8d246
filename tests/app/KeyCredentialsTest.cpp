#include <app/connecting/KeyCredentials.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/LibsshPublicKey.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/KeyFiles.hpp>
#include <tests/fixtures/SshdTest.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace orrindel {
namespace {

using namespace std::chrono_literals;

constexpr const char* passphrase = "pass phrase";

Bytes blobOf(const std::string& publicLine) { return base64Decode(test::secondField(publicLine)).value(); }

KeyRecord keyRecord(std::string pem, std::optional<std::string> storedPassphrase, PassphrasePolicy policy,
                    std::optional<std::string> certificate) {
    return KeyRecord{"KEY-1",   "deploy",  KeyType::ed25519, std::move(pem), "ssh-ed25519 AAAA", std::move(storedPassphrase),
                     policy,    std::move(certificate), "",  ""};
}

// Keys and a certificate written by ssh-keygen once for the whole table.
class KeyCredentialsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<fixtures::TempDir>("orrindel-credentials-");
        plain_ = fixtures::generateKeyPair(folder_->path() / "plain", fixtures::KeyType::Ed25519);
        encrypted_ = fixtures::generateKeyPair(folder_->path() / "encrypted", fixtures::KeyType::Ecdsa, passphrase,
                                               {}, 256);
        const auto authority = fixtures::generateKeyPair(folder_->path() / "authority");
        certificate_ = test::readFile(fixtures::signUserCertificate(plain_, authority, "table-cert", {"someone"}));
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static inline std::unique_ptr<fixtures::TempDir> folder_;
    static inline fixtures::KeyPair plain_;
    static inline fixtures::KeyPair encrypted_;
    static inline std::string certificate_;  // the file: one line and its line feed
};

TEST_F(KeyCredentialsTest, TurnsAStoredKeyIntoTheCredentialOrTheImportersError) {
    enum class Pem { plain, encrypted, damaged };
    enum class Outcome { privateKey, certificate, error };
    struct Case {
        const char* name;
        Pem pem;
        std::optional<std::string> passphrase;
        PassphrasePolicy policy;
        std::optional<std::string> certificate;
        Outcome outcome;
        std::optional<PrivateKeyParseError> error;
    };
    const std::string certificateLine = certificate_.substr(0, certificate_.find('\n'));
    const std::string blank = " \t\r\n \u00A0\n";
    const Case cases[] = {
        {"plain key", Pem::plain, std::nullopt, PassphrasePolicy::none, std::nullopt, Outcome::privateKey, {}},
        {"plain key with a stored passphrase", Pem::plain, "ignored", PassphrasePolicy::stored, std::nullopt,
         Outcome::privateKey, {}},
        {"encrypted, right passphrase", Pem::encrypted, passphrase, PassphrasePolicy::stored, std::nullopt,
         Outcome::privateKey, {}},
        {"encrypted, wrong passphrase", Pem::encrypted, "wrong", PassphrasePolicy::stored, std::nullopt,
         Outcome::error, PrivateKeyParseError::wrongPassphrase()},
        {"encrypted, empty passphrase", Pem::encrypted, "", PassphrasePolicy::stored, std::nullopt, Outcome::error,
         PrivateKeyParseError::passphraseRequired()},
        {"encrypted, policy prompt, nothing stored", Pem::encrypted, std::nullopt, PassphrasePolicy::prompt,
         std::nullopt, Outcome::error, PrivateKeyParseError::passphraseRequired()},
        {"encrypted, policy prompt, passphrase stored", Pem::encrypted, passphrase, PassphrasePolicy::prompt,
         std::nullopt, Outcome::privateKey, {}},
        {"certificate as the file holds it", Pem::plain, std::nullopt, PassphrasePolicy::none, certificate_,
         Outcome::certificate, {}},
        {"certificate with blanks around it", Pem::plain, std::nullopt, PassphrasePolicy::none,
         " \t" + certificateLine + " \r\n\n", Outcome::certificate, {}},
        {"certificate of an encrypted key", Pem::encrypted, passphrase, PassphrasePolicy::stored, certificateLine,
         Outcome::certificate, {}},
        {"empty certificate", Pem::plain, std::nullopt, PassphrasePolicy::none, "", Outcome::privateKey, {}},
        {"blank certificate", Pem::plain, std::nullopt, PassphrasePolicy::none, blank, Outcome::privateKey, {}},
        {"public line as certificate", Pem::plain, std::nullopt, PassphrasePolicy::none, plain_.publicKeyLine,
         Outcome::error, PrivateKeyParseError::malformed("not an OpenSSH certificate")},
        {"bad key with a bad certificate", Pem::damaged, std::nullopt, PassphrasePolicy::none, "garbage",
         Outcome::error, PrivateKeyParseError::unsupportedFormat()},
        {"bad passphrase with a bad certificate", Pem::encrypted, "wrong", PassphrasePolicy::stored,
         plain_.publicKeyLine, Outcome::error, PrivateKeyParseError::wrongPassphrase()},
    };
    // The blank text would fail the certificate parser: a credential for
    // it shows the parser was never asked.
    EXPECT_THROW(SSHPrivateKeyImporter::parseCertificate(blank), PrivateKeyParseError);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixtures::KeyPair& pair = c.pem == Pem::encrypted ? encrypted_ : plain_;
        const std::string pem = c.pem == Pem::damaged ? "-----BEGIN OPENSSH PRIVATE KEY-----\nnot base64\n"
                                                      : test::readFile(pair.privateKey);
        const KeyRecord record = keyRecord(pem, c.passphrase, c.policy, c.certificate);
        if (c.outcome == Outcome::error) {
            try {
                (void)sshAuth(record);
                ADD_FAILURE() << "no error";
            } catch (const PrivateKeyParseError& error) {
                EXPECT_EQ(error, *c.error);
            }
            continue;
        }
        const SSHAuth auth = sshAuth(record);
        ASSERT_EQ(auth.kind(), c.outcome == Outcome::certificate ? SSHAuth::Kind::certificate
                                                                  : SSHAuth::Kind::privateKey);
        ASSERT_TRUE(auth.key());
        EXPECT_EQ(publicKeyBlob(auth.key().get()), blobOf(pair.publicKeyLine));
        if (c.outcome == Outcome::certificate) {
            ASSERT_TRUE(auth.certificateKey());
            EXPECT_EQ(publicKeyBlob(auth.certificateKey().get()), blobOf(certificateLine));
        } else {
            EXPECT_FALSE(auth.certificateKey());
        }
    }
}

class KeyCredentialsLoginTest : public fixtures::SshdTest {
protected:
    void connectWith(SSHAuth auth) {
        auto session = SSHSession::create(
            ConnectionSpec{"127.0.0.1", sshd().port(), fixtures::defaultLoginUser(), std::move(auth), 80, 24},
            testing::trustingVerifier(), group_, nullptr, log_.callback());
        EXPECT_NO_THROW(asio::co_spawn(group_.executor(), session->connect(), asio::use_future).get())
            << sshd().logText();
        asio::co_spawn(group_.executor(), session->disconnect(), asio::use_future).get();
    }

    EventLoopGroup group_{2};
    testing::LogLines log_;
};

TEST_F(KeyCredentialsLoginTest, AnEncryptedKeyAndACertificateLogIn) {
    const auto key = sshd().generateClientKey(fixtures::KeyType::Ecdsa, passphrase);
    sshd().authorizeKey(key);
    connectWith(sshAuth(keyRecord(test::readFile(key.privateKey), passphrase, PassphrasePolicy::stored, std::nullopt)));

    // Not authorised itself: only the certificate lets it in.
    const auto user = sshd().generateClientKey();
    const auto authority = sshd().makeCertificateAuthority();
    const auto certificate =
        sshd().signUserCertificate(user, authority, "credential-cert-3", {fixtures::defaultLoginUser()});
    connectWith(sshAuth(keyRecord(test::readFile(user.privateKey), std::nullopt, PassphrasePolicy::none,
                                  test::readFile(certificate))));
    EXPECT_TRUE(sshd().log().waitForLineContaining("ID credential-cert-3", 10s).has_value()) << sshd().logText();
}

}  // namespace
}  // namespace orrindel
