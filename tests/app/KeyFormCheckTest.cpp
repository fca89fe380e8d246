#include <app/connecting/KeyCredentials.hpp>
#include <app/hosts-keys/KeyFormCheck.hpp>

#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <VaultCore/Base64.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using test::KeySpec;
using test::keygenKey;

constexpr const char* armourBegin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
constexpr const char* armourEnd = "-----END OPENSSH PRIVATE KEY-----\n";

KeyFormCheck check(const std::string& pem, const std::string& passphrase = {}, const std::string& publicKey = {},
                   const std::string& certificate = {}) {
    return checkKeyForm(KeyFormInput{std::nullopt, "label ", pem, passphrase, publicKey, certificate});
}

// ssh-keygen's own public line of a key file, without its comment.
std::string keygenPublicLine(const std::filesystem::path& key, const std::string& passphrase) {
    return test::firstTwoFields(test::runKeygen({"-y", "-P", passphrase, "-f", key.string()}));
}

// The container inside an armoured key, and the armour around new bytes.
Bytes containerOf(const std::string& pem) {
    const std::size_t begin = pem.find('\n') + 1;
    const std::size_t end = pem.find("-----END");
    std::string body;
    for (char c : pem.substr(begin, end - begin)) {
        if (c != '\n' && c != '\r') body += c;
    }
    return base64Decode(body).value();
}
std::string armoured(const Bytes& container) {
    const std::string body = base64Encode(container);
    std::string text = armourBegin;
    for (std::size_t at = 0; at < body.size(); at += 70) text += body.substr(at, 70) + "\n";
    return text + armourEnd;
}

// Offsets inside an openssh-key-v1 container, read as OpenSSH writes it.
struct ContainerLayout {
    std::size_t kdfOptions = 0;  // the start of the KDF options string's contents
    std::size_t privateSection = 0;
};
std::uint32_t readLength(const Bytes& bytes, std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) | (std::uint32_t(bytes[at + 2]) << 8) |
           std::uint32_t(bytes[at + 3]);
}
ContainerLayout layoutOf(const Bytes& container) {
    std::size_t at = 15;                         // "openssh-key-v1\0"
    at += 4 + readLength(container, at);         // cipher
    at += 4 + readLength(container, at);         // KDF
    ContainerLayout layout;
    layout.kdfOptions = at + 4;
    at += 4 + readLength(container, at);         // KDF options
    at += 4;                                     // key count
    at += 4 + readLength(container, at);         // public key
    layout.privateSection = at + 4;
    return layout;
}

// Keys the store takes: the record holds the key's type, its public line
// as ssh-keygen derives it, and the passphrase only when the key needs one.
TEST(KeyFormCheckTest, StoresEveryAcceptedKindPlainAndEncrypted) {
    struct Case {
        KeySpec spec;
        KeyType type;
    };
    std::vector<Case> cases = {
        {{"ed25519-plain", {"-t", "ed25519"}, false}, KeyType::ed25519},
        {{"p256-plain", {"-t", "ecdsa", "-b", "256"}, false}, KeyType::ecdsaP256},
        {{"p384-plain", {"-t", "ecdsa", "-b", "384"}, false}, KeyType::ecdsaP384},
        {{"p521-plain", {"-t", "ecdsa", "-b", "521"}, false}, KeyType::ecdsaP521},
        {{"ed25519-aes128ctr-1", {"-t", "ed25519", "-Z", "aes128-ctr", "-a", "1"}, true}, KeyType::ed25519},
        {{"p256-aes192ctr-16", {"-t", "ecdsa", "-b", "256", "-Z", "aes192-ctr", "-a", "16"}, true},
         KeyType::ecdsaP256},
        {{"ed25519-aes256ctr-16", {"-t", "ed25519", "-Z", "aes256-ctr", "-a", "16"}, true}, KeyType::ed25519},
        {{"p384-aes128cbc-100", {"-t", "ecdsa", "-b", "384", "-Z", "aes128-cbc", "-a", "100"}, true},
         KeyType::ecdsaP384},
        {{"p521-aes256cbc-16", {"-t", "ecdsa", "-b", "521", "-Z", "aes256-cbc", "-a", "16"}, true},
         KeyType::ecdsaP521},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.label);
        const test::KeygenKey& key = keygenKey(c.spec);
        const std::string passphrase = c.spec.encrypted ? test::keyPassphrase : "";
        // A passphrase typed for a plain key is dropped.
        const KeyFormCheck result = check(key.text, c.spec.encrypted ? passphrase : "typed anyway");
        ASSERT_TRUE(result.record) << result.error.toStdString();
        const KeyRecord& record = *result.record;
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.name, "label ");
        EXPECT_EQ(record.privatePem.view(), key.text);
        EXPECT_EQ(record.publicLine, keygenPublicLine(key.privateKey, passphrase));
        EXPECT_EQ(record.passphrase, c.spec.encrypted ? std::optional<std::string>(passphrase) : std::nullopt);
        EXPECT_EQ(record.passphrasePolicy, c.spec.encrypted ? PassphrasePolicy::stored : PassphrasePolicy::none);
        EXPECT_EQ(record.certificate, std::nullopt);
        EXPECT_EQ(record.id.size(), 36u);
        EXPECT_EQ(record.createdAt, "");
        // What is stored is what a connection can load.
        EXPECT_NO_THROW((void)sshAuth(record));
    }

    // A passphrase outside ASCII is used as its UTF-8 bytes.
    const fixtures::TempDir folder("orrindel-key-form-");
    const std::string unicode = "p\u00E4ss w\u00F6rd \u2713";
    test::runKeygen({"-q", "-t", "ed25519", "-a", "16", "-N", unicode, "-f", (folder / "key").string()});
    const KeyFormCheck result = check(test::readFile(folder / "key"), unicode);
    ASSERT_TRUE(result.record) << result.error.toStdString();
    EXPECT_EQ(result.record->passphrase, unicode);
    EXPECT_EQ(result.record->publicLine, keygenPublicLine(folder / "key", unicode));
}

// Everything the store refuses, with the one sentence the form shows; the
// checks run in the form's order, so an unsupported encrypted key is
// refused without its passphrase.
TEST(KeyFormCheckTest, RefusesWithTheSentenceOfTheFirstFailingCheck) {
    const std::string passphrase = test::keyPassphrase;
    const test::KeygenKey& plain = keygenKey({"ed25519-plain", {"-t", "ed25519"}, false});
    const test::KeygenKey& encrypted =
        keygenKey({"ed25519-aes256ctr-16", {"-t", "ed25519", "-Z", "aes256-ctr", "-a", "16"}, true});

    Bytes badMagic = containerOf(plain.text);
    badMagic[13] = '2';  // "openssh-key-v2"
    Bytes damaged = containerOf(plain.text);
    damaged[layoutOf(damaged).privateSection + 4] ^= 0x01;  // the second check number
    const auto withRounds = [&](std::uint32_t rounds) {
        Bytes container = containerOf(encrypted.text);
        const std::size_t salt = layoutOf(container).kdfOptions;
        const std::size_t at = salt + 4 + readLength(container, salt);
        for (int i = 0; i < 4; ++i) container[at + i] = static_cast<std::uint8_t>(rounds >> (24 - 8 * i));
        return armoured(container);
    };

    struct Case {
        const char* name;
        std::string pem;
        std::string passphrase;
        QString sentence;
    };
    const QString rsaSentence = QStringLiteral("ssh-rsa keys aren't supported for storage yet (ed25519 or ECDSA).");
    const Case cases[] = {
        {"RSA", keygenKey({"rsa-plain", {"-t", "rsa", "-b", "1024"}, false}).text, "", rsaSentence},
        {"encrypted RSA, no passphrase asked",
         keygenKey({"rsa-aes256ctr-16", {"-t", "rsa", "-b", "1024", "-Z", "aes256-ctr", "-a", "16"}, true}).text, "",
         rsaSentence},
        {"aes192-cbc", keygenKey({"ed25519-aes192cbc-16", {"-t", "ed25519", "-Z", "aes192-cbc", "-a", "16"}, true}).text,
         passphrase, KeyFormText::cipherUnsupported},
        {"AES-GCM",
         keygenKey({"ed25519-aes256gcm-16", {"-t", "ed25519", "-Z", "aes256-gcm@openssh.com", "-a", "16"}, true}).text,
         passphrase, KeyFormText::cipherUnsupported},
        {"chacha20-poly1305",
         keygenKey({"ed25519-chacha-16", {"-t", "ed25519", "-Z", "chacha20-poly1305@openssh.com", "-a", "16"}, true})
             .text,
         passphrase, KeyFormText::cipherUnsupported},
        {"1001 rounds", withRounds(1001), passphrase, KeyFormText::cipherUnsupported},
        {"0 rounds", withRounds(0), passphrase, KeyFormText::cipherUnsupported},
        {"wrong passphrase", encrypted.text, "wrong", KeyFormText::wrongPassphrase},
        {"empty passphrase", encrypted.text, "", KeyFormText::passphraseNeeded},
        {"PEM", keygenKey({"p256-pem", {"-t", "ecdsa", "-b", "256", "-m", "PEM"}, false}).text, "",
         KeyFormText::notOpenSSH},
        {"PKCS8", keygenKey({"p256-pkcs8", {"-t", "ecdsa", "-b", "256", "-m", "PKCS8"}, false}).text, "",
         KeyFormText::notOpenSSH},
        {"plain text", "just some text\n", "", KeyFormText::notOpenSSH},
        {"armour around bad Base64", std::string(armourBegin) + "not*base64\n" + armourEnd, "",
         KeyFormText::notOpenSSH},
        {"bad magic", armoured(badMagic), "", KeyFormText::unparsable},
        {"damaged private section", armoured(damaged), "", KeyFormText::unparsable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyFormCheck result = check(c.pem, c.passphrase);
        EXPECT_FALSE(result.record);
        EXPECT_EQ(result.error, c.sentence);
    }
    EXPECT_EQ(KeyFormText::notOpenSSH,
              QString::fromUtf8("Not an OpenSSH private key. Paste a \xE2\x80\x9C" "BEGIN OPENSSH PRIVATE KEY"
                                "\xE2\x80\x9D block."));
}

TEST(KeyFormCheckTest, TrimsTheCertificateAndATypedPublicLineAndReadsKeysInTheirOwnLayout) {
    const fixtures::TempDir folder("orrindel-key-form-");
    test::runKeygen({"-q", "-t", "ed25519", "-N", "", "-C", "user", "-f", (folder / "user").string()});
    test::runKeygen({"-q", "-t", "ed25519", "-N", "", "-f", (folder / "ca").string()});
    test::runKeygen({"-q", "-s", (folder / "ca").string(), "-I", "id", "-n", "someone",
                     (folder / "user.pub").string()});
    const std::string pem = test::readFile(folder / "user");
    const std::string certificate = test::readFile(folder / "user-cert.pub");
    const std::string publicFile = test::readFile(folder / "user.pub");
    const auto trimmed = [](const std::string& line) { return line.substr(0, line.find_last_not_of("\n") + 1); };

    KeyFormCheck result = check(pem, "", "\n  " + publicFile + "\t\n", " \r\n" + certificate + "\n\n");
    ASSERT_TRUE(result.record) << result.error.toStdString();
    EXPECT_EQ(result.record->certificate, trimmed(certificate));
    // Kept as typed (comment included) and not compared with the key.
    EXPECT_EQ(result.record->publicLine, trimmed(publicFile));
    result = check(pem, "", "ssh-ed25519 AAAAsomethingelse");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->publicLine, "ssh-ed25519 AAAAsomethingelse");

    result = check(pem, "", "", " \n\t");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->certificate, std::nullopt);
    result = check(pem, "", "", publicFile);
    EXPECT_FALSE(result.record);
    EXPECT_EQ(result.error, KeyFormText::notCertificate);

    // CR LF line ends and text around the armour: stored as typed.
    std::string windows;
    for (char c : pem) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string wrapped = "Here is my key:\r\n" + windows + "\r\nThanks!";
    result = check(wrapped);
    ASSERT_TRUE(result.record) << result.error.toStdString();
    EXPECT_EQ(result.record->privatePem.view(), wrapped);
    EXPECT_EQ(result.record->publicLine, test::firstTwoFields(publicFile));
    EXPECT_NO_THROW((void)sshAuth(*result.record));
}

TEST(KeyFormCheckTest, AnEditKeepsItsIdAndCreationTime) {
    const test::KeygenKey& plain = keygenKey({"ed25519-plain", {"-t", "ed25519"}, false});
    KeyRecord existing{"KEY-7", "old", KeyType::ecdsaP256, "x", "y", "secret", PassphrasePolicy::prompt,
                       "cert", "2020-01-01T00:00:00.000Z", "2021-01-01T00:00:00.000Z"};
    const KeyFormCheck result = checkKeyForm(KeyFormInput{existing, "new", plain.text, "", "", ""});
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->id, "KEY-7");
    EXPECT_EQ(result.record->createdAt, "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(result.record->updatedAt, "");
    EXPECT_EQ(result.record->type, KeyType::ed25519);
    EXPECT_EQ(result.record->passphrase, std::nullopt);
    EXPECT_EQ(result.record->passphrasePolicy, PassphrasePolicy::none);
    EXPECT_EQ(result.record->certificate, std::nullopt);
}

TEST(KeyFormCheckTest, KeyTypeForAlgorithmNamesOnlyTheFourStoredKinds) {
    EXPECT_EQ(keyTypeForAlgorithm("ssh-ed25519"), KeyType::ed25519);
    EXPECT_EQ(keyTypeForAlgorithm("ecdsa-sha2-nistp256"), KeyType::ecdsaP256);
    EXPECT_EQ(keyTypeForAlgorithm("ecdsa-sha2-nistp384"), KeyType::ecdsaP384);
    EXPECT_EQ(keyTypeForAlgorithm("ecdsa-sha2-nistp521"), KeyType::ecdsaP521);
    for (const char* other : {"ssh-rsa", "rsa-sha2-512", "ssh-ed25519-cert-v01@openssh.com", "SSH-ED25519",
                              "ssh-ed25519 ", "", "sk-ssh-ed25519@openssh.com"}) {
        EXPECT_EQ(keyTypeForAlgorithm(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace orrindel
