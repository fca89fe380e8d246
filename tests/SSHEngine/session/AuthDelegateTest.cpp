/*
 * Checks how a delegate turns one credential and the server's accepted methods into at most one
 * offer. The delegate tests build a credential, call nextOffer() with a chosen set of methods and
 * look at the result, at offered() and at the log. A repeated call stands for a server that
 * refused the previous offer and names what it still accepts. The last test searches dumpable
 * memory to see that the secret in libssh's key object goes away with the login.
 */
#include <SSHEngine/AuthDelegate.hpp>
#include <SSHEngine/LibsshPublicKey.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <SSHEngine/keys/LibsshKey.hpp>
#include <SSHEngine/keys/SSHKeyGenerator.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/DumpableMemory.hpp>
#include <tests/fixtures/KeyFiles.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <libssh/libssh.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

using Strings = std::vector<std::string>;

SSHPrivateKey generatedKey()
{
    // Each call makes a new key, so two results never belong together.
    return SSHPrivateKeyImporter::parse(SSHKeyGenerator::generate(SSHKeyGenerator::Kind::ed25519, "").privatePEM,
                                        std::nullopt);
}

// The key as libssh's plain public-and-private key, standing in for a certificate.
SSHKeyHandle plainLibsshKey(const SSHPrivateKey& key)
{
    // release() gives up the first owner's claim before the handle adopts the raw key, so it is
    // freed only once.
    return adoptSSHKey(toLibsshKey(key).release());
}

// The fields stand in the order password, publickey, hostbased.
const AuthMethods kKeysOnly{false, true, false};
const AuthMethods kPasswordsOnly{true, false, false};

TEST(AuthMethodsTest, TheListNamesTheAcceptedMethodsInFixedOrderOrNone)
{
    EXPECT_EQ((AuthMethods{}).listText(), "none");
    EXPECT_EQ((AuthMethods{true, true, true}).listText(), "password, publickey, hostbased");
    EXPECT_EQ((AuthMethods{false, true, true}).listText(), "publickey, hostbased");
    // The interactive method has no place in the list, so only "password" remains of the two bits.
    const auto fromLibssh = AuthMethods::fromLibssh(SSH_AUTH_METHOD_INTERACTIVE | SSH_AUTH_METHOD_PASSWORD);
    EXPECT_EQ(fromLibssh.listText(), "password");
}

TEST(AuthDelegateTest, AKeyIsOfferedOnceThenTheRefusalIsLoggedAndNothingMore)
{
    const SSHAuth auth = SSHAuth::privateKey(generatedKey());
    const Bytes publicBlob = auth.privateKey()->publicBlob();
    testing::LogLines log;
    AuthDelegate delegate("alice", auth, log.callback());
    const auto offer = delegate.nextOffer(kKeysOnly);
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->kind, AuthOffer::Kind::publicKey);
    ASSERT_TRUE(offer->key);
    // The offer carries a libssh key object, so the two are compared by their public blobs.
    EXPECT_EQ(publicKeyBlob(offer->key.get()), publicBlob);
    // Password is accepted here too, but the credential holds only a key, so there is nothing else
    // to offer.
    EXPECT_FALSE(delegate.nextOffer(AuthMethods{true, true, false}).has_value());
    EXPECT_FALSE(delegate.nextOffer(kKeysOnly).has_value());
    // Both refusals share this beginning; each ends with the methods passed to its own call, first
    // "password, publickey" and then "publickey".
    const std::string rejected = "\u2022 Server rejected key for \u201calice\u201d. Server still offers: ";
    EXPECT_EQ(log.lines(), (Strings{"\u2022 Authenticating as \u201calice\u201d with key " +
                                        HostKeyFingerprint::sha256(publicBlob),
                                    rejected + "password, publickey.", rejected + "publickey."}));
}

TEST(AuthDelegateTest, ACredentialWhoseMethodTheServerLacksIsNeverOffered)
{
    struct Case {
        SSHAuth auth;
        AuthMethods methods;
        std::string line;
    };
    // This key doesn't match the one in the certificate case below. That has no effect, as the
    // missing method is reported without the key pair being judged.
    const SSHPrivateKey key = generatedKey();
    const std::vector<Case> cases{
        {SSHAuth::password("secret"), kKeysOnly, "\u2022 Server doesn\u2019t offer password auth (offers: publickey)."},
        {SSHAuth::password("secret"), AuthMethods{}, "\u2022 Server doesn\u2019t offer password auth (offers: none)."},
        {SSHAuth::privateKey(generatedKey()), kPasswordsOnly,
         "\u2022 Server doesn\u2019t offer publickey auth (offers: password)."},
        {SSHAuth::certificate(generatedKey(), plainLibsshKey(key)), kPasswordsOnly,
         "\u2022 Server doesn\u2019t offer publickey auth (offers: password)."},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.line);
        testing::LogLines log;
        // A delegate remembers that its credential is used up, so each case needs a new one.
        AuthDelegate delegate("bob", entry.auth, log.callback());
        EXPECT_FALSE(delegate.nextOffer(entry.methods).has_value());
        // offered() is true although no offer came out: the refusal uses up the credential as
        // well.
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
    // The second call is the one that would log a refusal, so it also has to cope with the missing
    // callback.
    EXPECT_FALSE(delegate.nextOffer(kPasswordsOnly).has_value());
}

TEST(AuthDelegateTest, APlainKeyInPlaceOfTheCertificateIsNotOffered)
{
    SSHPrivateKey key = generatedKey();
    // The plain key has to be made first, since the next statement moves `key` away.
    SSHKeyHandle plain = plainLibsshKey(key);
    testing::LogLines log;
    AuthDelegate delegate("dave", SSHAuth::certificate(std::move(key), std::move(plain)), log.callback());
    EXPECT_FALSE(delegate.nextOffer(kKeysOnly).has_value());
    EXPECT_TRUE(delegate.offered());
    // Here the server does accept publickey, so neither a missing method nor an attempt is logged.
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
TEST(AuthDelegateTest, LibsshsKeyObjectLivesNoLongerThanTheLoginThatOffersIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory is no memory a core holds, and it checks every byte read";
#endif
    // As a terminal keeps its credential for reconnects: its own copy of the
    // secret is in guarded memory, which a core leaves out, and libssh's key
    // object, which holds the secret in the ordinary heap, goes when the
    // login lets its offer go. (libssh's reading of the key text leaves a
    // freed, unwiped copy of that text behind, which no call of ours
    // reaches: the counts compare, they do not demand zero.)
    const fixtures::TempDir directory;
    const auto pair = fixtures::generateKeyPair(directory / "id_ed25519");
    const SSHAuth credential = testing::keyCredential(pair.privateKey);
    const SecureBytes& secret = credential.privateKey()->secret();
    // A view into the guarded secret: a std::string would put another copy on the ordinary heap
    // and be counted itself.
    const std::string_view seed(reinterpret_cast<const char*>(secret.ptr()), secret.count());
    // The second round shows that a reconnect with the same credential releases its key object
    // too.
    for (int login = 0; login < 2; ++login) {
        SCOPED_TRACE(login);
        // Declared outside the block because the comparison comes after the delegate and the offer
        // are destroyed.
        std::size_t during = 0;
        {
            AuthDelegate delegate("erin", credential, nullptr);
            const auto offer = delegate.nextOffer(kKeysOnly);
            ASSERT_TRUE(offer.has_value() && offer->key);
            during = fixtures::copiesInDumpableMemory(seed);
            EXPECT_GE(during, 1u);
        }
        // Exactly one copy must go: if 3 were found during the login, 2 may remain.
        EXPECT_EQ(fixtures::copiesInDumpableMemory(seed), during - 1);
    }
}

}  // namespace orrindel
