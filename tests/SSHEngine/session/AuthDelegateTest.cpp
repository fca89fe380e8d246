#include <SSHEngine/AuthDelegate.hpp>
#include <SSHEngine/LibsshPublicKey.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>

#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

using Strings = std::vector<std::string>;

SSHKeyHandle generatedKey()
{
    ssh_key key = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) throw std::runtime_error("ssh_pki_generate");
    return adoptSSHKey(key);
}

const AuthMethods kKeysOnly{false, true, false};
const AuthMethods kPasswordsOnly{true, false, false};

TEST(AuthMethodsTest, TheListNamesTheAcceptedMethodsInFixedOrderOrNone)
{
    EXPECT_EQ((AuthMethods{}).listText(), "none");
    EXPECT_EQ((AuthMethods{true, true, true}).listText(), "password, publickey, hostbased");
    EXPECT_EQ((AuthMethods{false, true, true}).listText(), "publickey, hostbased");
    const auto fromLibssh = AuthMethods::fromLibssh(SSH_AUTH_METHOD_INTERACTIVE | SSH_AUTH_METHOD_PASSWORD);
    EXPECT_EQ(fromLibssh.listText(), "password");
}

TEST(AuthDelegateTest, AKeyIsOfferedOnceThenTheRefusalIsLoggedAndNothingMore)
{
    const auto key = generatedKey();
    testing::LogLines log;
    AuthDelegate delegate("alice", SSHAuth::privateKey(key), log.callback());
    const auto offer = delegate.nextOffer(kKeysOnly);
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->kind, AuthOffer::Kind::publicKey);
    EXPECT_EQ(offer->key, key);
    EXPECT_FALSE(delegate.nextOffer(AuthMethods{true, true, false}).has_value());
    EXPECT_FALSE(delegate.nextOffer(kKeysOnly).has_value());
    const std::string rejected = "\u2022 Server rejected key for \u201calice\u201d. Server still offers: ";
    EXPECT_EQ(log.lines(), (Strings{"\u2022 Authenticating as \u201calice\u201d with key " +
                                        HostKeyFingerprint::sha256(publicKeyBlob(key.get())),
                                    rejected + "password, publickey.", rejected + "publickey."}));
}

TEST(AuthDelegateTest, ACredentialWhoseMethodTheServerLacksIsNeverOffered)
{
    struct Case {
        SSHAuth auth;
        AuthMethods methods;
        std::string line;
    };
    const auto key = generatedKey();
    const std::vector<Case> cases{
        {SSHAuth::password("secret"), kKeysOnly, "\u2022 Server doesn\u2019t offer password auth (offers: publickey)."},
        {SSHAuth::password("secret"), AuthMethods{}, "\u2022 Server doesn\u2019t offer password auth (offers: none)."},
        {SSHAuth::privateKey(key), kPasswordsOnly,
         "\u2022 Server doesn\u2019t offer publickey auth (offers: password)."},
        {SSHAuth::certificate(key, key), kPasswordsOnly,
         "\u2022 Server doesn\u2019t offer publickey auth (offers: password)."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.line);
        testing::LogLines log;
        AuthDelegate delegate("bob", entry.auth, log.callback());
        EXPECT_FALSE(delegate.nextOffer(entry.methods).has_value());
        EXPECT_TRUE(delegate.offered());
        EXPECT_EQ(log.lines(), Strings{entry.line});
    }
}

TEST(AuthDelegateTest, WithoutALogTheOffersAreTheSame)
{
    AuthDelegate delegate("carol", SSHAuth::password("pw"), nullptr);
    const auto offer = delegate.nextOffer(kPasswordsOnly);
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->kind, AuthOffer::Kind::password);
    EXPECT_EQ(std::string_view(offer->password), "pw");
    EXPECT_FALSE(delegate.nextOffer(kPasswordsOnly).has_value());
}

TEST(AuthDelegateTest, APlainKeyInPlaceOfTheCertificateIsNotOffered)
{
    const auto key = generatedKey();
    testing::LogLines log;
    AuthDelegate delegate("dave", SSHAuth::certificate(key, key), log.callback());
    EXPECT_FALSE(delegate.nextOffer(kKeysOnly).has_value());
    EXPECT_TRUE(delegate.offered());
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace orrindel
