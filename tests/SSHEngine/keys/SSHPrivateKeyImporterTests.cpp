#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>

#include "KeygenKeys.hpp"

#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <SSHEngine/keys/OpenSSHKeyWriter.hpp>
#include <SSHEngine/keys/SSHWire.hpp>
#include <VaultCore/Base64.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace orrindel {
namespace {

using test::KeySpec;
using test::keygenKey;
using test::keyPassphrase;

// Runs body and returns the PrivateKeyParseError it throws.
std::optional<PrivateKeyParseError> errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PrivateKeyParseError& error) {
        return error;
    }
    return std::nullopt;
}

// ---- Keys written by ssh-keygen -------------------------------------------

class AcceptedKeyTest : public testing::TestWithParam<KeySpec> {};

TEST_P(AcceptedKeyTest, ReadsTheKeyAsSshKeygenDoes) {
    const auto& spec = GetParam();
    const auto& key = keygenKey(spec);
    const std::optional<std::string_view> passphrase =
        spec.encrypted ? std::optional<std::string_view>(keyPassphrase) : std::nullopt;

    const auto info = SSHPrivateKeyImporter::inspect(key.text);
    EXPECT_EQ(info.isEncrypted, spec.encrypted);

    const auto parsed = SSHPrivateKeyImporter::parseDetailed(key.text, passphrase);
    std::vector<std::string> derive{"-y", "-f", key.privateKey.string()};
    if (spec.encrypted) {
        derive.insert(derive.begin(), {"-P", keyPassphrase});
    }
    const std::string reference = test::firstTwoFields(test::runKeygen(derive));
    EXPECT_EQ(parsed.openSSHPublicKey, reference);
    EXPECT_EQ(info.openSSHPublicKey, reference);
    // The key computed from the secret is the key the file announces.
    EXPECT_EQ(parsed.privateKey.publicLine(), reference);
    EXPECT_EQ(parsed.algorithm(), reference.substr(0, reference.find(' ')));

    const std::string fingerprint =
        test::secondField(test::runKeygen({"-l", "-E", "sha256", "-f", key.publicKey.string()}));
    EXPECT_EQ(HostKeyFingerprint::sha256(parsed.privateKey.publicBlob()), fingerprint);
}

INSTANTIATE_TEST_SUITE_P(SshKeygenKeys, AcceptedKeyTest, testing::ValuesIn(test::acceptedKeySpecs()),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct RefusalCase {
    KeySpec spec;
    std::optional<std::string> passphrase;
    PrivateKeyParseError expected;

    friend std::ostream& operator<<(std::ostream& out, const RefusalCase& refusal) { return out << refusal.spec; }
};

class RefusedKeyTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedKeyTest, RefusesWithTheExactError) {
    const auto& refusal = GetParam();
    const auto& key = keygenKey(refusal.spec);
    const auto passphrase =
        refusal.passphrase ? std::optional<std::string_view>(*refusal.passphrase) : std::nullopt;
    EXPECT_EQ(errorOf([&] { SSHPrivateKeyImporter::parse(key.text, passphrase); }), refusal.expected);
}

const KeySpec encryptedEd25519{"ed25519-aes256ctr-16", {"-t", "ed25519", "-Z", "aes256-ctr", "-a", "16"}, true};
const KeySpec gcmKey{"ed25519-gcm", {"-t", "ed25519", "-Z", "aes256-gcm@openssh.com", "-a", "1"}, true};

INSTANTIATE_TEST_SUITE_P(
    SshKeygenKeys, RefusedKeyTest,
    testing::Values(
        RefusalCase{{"ed25519-aes192cbc", {"-t", "ed25519", "-Z", "aes192-cbc", "-a", "1"}, true},
                    keyPassphrase,
                    PrivateKeyParseError::encryptedKeyUnsupported()},
        RefusalCase{gcmKey, keyPassphrase, PrivateKeyParseError::encryptedKeyUnsupported()},
        RefusalCase{gcmKey, std::nullopt, PrivateKeyParseError::passphraseRequired()},
        RefusalCase{{"ed25519-chacha", {"-t", "ed25519", "-Z", "chacha20-poly1305@openssh.com", "-a", "1"}, true},
                    keyPassphrase,
                    PrivateKeyParseError::encryptedKeyUnsupported()},
        RefusalCase{{"rsa-plain", {"-t", "rsa", "-b", "1024"}, false},
                    std::nullopt,
                    PrivateKeyParseError::unsupportedKeyType("ssh-rsa")},
        RefusalCase{{"rsa-aes256ctr-1", {"-t", "rsa", "-b", "1024", "-a", "1"}, true},
                    keyPassphrase,
                    PrivateKeyParseError::unsupportedKeyType("ssh-rsa")},
        RefusalCase{{"p256-pem", {"-t", "ecdsa", "-b", "256", "-m", "PEM"}, false},
                    std::nullopt,
                    PrivateKeyParseError::unsupportedFormat()},
        RefusalCase{{"p256-pkcs8", {"-t", "ecdsa", "-b", "256", "-m", "PKCS8"}, false},
                    std::nullopt,
                    PrivateKeyParseError::unsupportedFormat()},
        RefusalCase{encryptedEd25519, "wrong horse", PrivateKeyParseError::wrongPassphrase()},
        RefusalCase{encryptedEd25519, "", PrivateKeyParseError::passphraseRequired()},
        RefusalCase{encryptedEd25519, std::nullopt, PrivateKeyParseError::passphraseRequired()}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- Corrupted files --------------------------------------------------------

std::string armoured(const Bytes& container) {
    const auto text = OpenSSHKeyWriter::wrapPEM(container);
    return std::string(textOf(text));
}

Bytes containerOf(const std::string& text) {
    const auto bytes = readOpenSSHArmour(text);
    return Bytes(bytes.begin(), bytes.end());
}

TEST(SSHPrivateKeyImporterTest, CorruptedSshKeygenKeysGiveTheExactError) {
    const auto& key = keygenKey(encryptedEd25519);
    const Bytes original = containerOf(key.text);
    const std::size_t sectionStart = original.size() - readOpenSSHContainer(original).privateSection.size();

    struct Corruption {
        const char* what;
        std::function<std::string()> make;
        PrivateKeyParseError expected;
    };
    const Corruption corruptions[] = {
        {"check integer flipped",
         [&] {
             Bytes bytes = original;
             bytes[sectionStart + 1] ^= 0x40;
             return armoured(bytes);
         },
         PrivateKeyParseError::wrongPassphrase()},
        {"magic changed",
         [&] {
             Bytes bytes = original;
             bytes[3] ^= 0x01;
             return armoured(bytes);
         },
         PrivateKeyParseError::malformed("bad openssh-key-v1 magic")},
        {"cut inside the private section",
         [&] { return armoured(Bytes(original.begin(), original.begin() + sectionStart + 10)); },
         PrivateKeyParseError::malformed("truncated string")},
        {"cut inside the number of keys",
         [&] {
             SSHWireReader reader(ByteView(original).subspan(openSSHKeyMagic.size()));
             reader.readString();
             reader.readString();
             reader.readString();
             const std::size_t at = original.size() - reader.remaining();
             return armoured(Bytes(original.begin(), original.begin() + at + 2));
         },
         PrivateKeyParseError::malformed("truncated uint32")},
        {"Base64 character replaced",
         [&] {
             std::string text = key.text;
             text[text.find('\n') + 5] = '*';
             return text;
         },
         PrivateKeyParseError::unsupportedFormat()},
    };
    for (const auto& corruption : corruptions) {
        const std::string text = corruption.make();
        EXPECT_EQ(errorOf([&] { SSHPrivateKeyImporter::parse(text, keyPassphrase); }), corruption.expected)
            << corruption.what;
    }
}

// ---- Hand-built containers --------------------------------------------------

SSHPrivateKey ed25519Key() {
    const Bytes seed(32, 0x42);
    return *SSHPrivateKey::fromSecret(SSHKeyType::ed25519, seed);
}

struct ContainerFields {
    std::string cipher = "none";
    std::string kdf = "none";
    Bytes kdfOptions;
    std::uint32_t keyCount = 1;
    Bytes publicBlob;
    Bytes section;
};

Bytes container(const ContainerFields& fields) {
    Bytes bytes(openSSHKeyMagic.begin(), openSSHKeyMagic.end());
    appendString(bytes, fields.cipher);
    appendString(bytes, fields.kdf);
    appendString(bytes, ByteView(fields.kdfOptions));
    appendUInt32(bytes, fields.keyCount);
    appendString(bytes, ByteView(fields.publicBlob));
    appendString(bytes, ByteView(fields.section));
    return bytes;
}

// check1, check2, then the given key type and fields, a comment and padding.
Bytes section(std::uint32_t check1, std::uint32_t check2, ByteView typeAndFields) {
    Bytes bytes;
    appendUInt32(bytes, check1);
    appendUInt32(bytes, check2);
    appendBytes(bytes, typeAndFields);
    appendString(bytes, std::string_view("comment"));
    for (std::uint8_t pad = 1; bytes.size() % 8 != 0; ++pad) {
        bytes.push_back(pad);
    }
    return bytes;
}

Bytes ed25519Fields(const SSHPrivateKey& key) {
    const auto fields = OpenSSHKeyWriter::privateKeyFields(key);
    return Bytes(fields.begin(), fields.end());
}

ContainerFields validEd25519() {
    const auto key = ed25519Key();
    ContainerFields fields;
    fields.publicBlob = key.publicBlob();
    fields.section = section(7, 7, ed25519Fields(key));
    return fields;
}

std::string validEd25519Text() { return armoured(container(validEd25519())); }

TEST(SSHPrivateKeyImporterTest, ArmourLinesAreTrimmedAndBreaksOfEveryKindAccepted) {
    const std::string text = validEd25519Text();
    const std::string expected = ed25519Key().publicLine();

    std::string spaced = " \t" + text;
    spaced.insert(spaced.find('\n'), " \t ");
    std::string crlf;
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n\r\n") : std::string(1, c);
    }
    std::string unicodeBreaks = text;
    const std::size_t firstBreak = unicodeBreaks.find('\n');
    unicodeBreaks.replace(firstBreak, 1, "\xE2\x80\xA8");
    unicodeBreaks.replace(unicodeBreaks.find('\n', firstBreak), 1, "\xC2\x85\v\f");

    for (const auto& variant : {text, spaced, crlf, unicodeBreaks, "leading text\n" + text + "trailing text"}) {
        EXPECT_EQ(SSHPrivateKeyImporter::parseDetailed(variant, std::nullopt).openSSHPublicKey, expected) << variant;
    }
}

TEST(SSHPrivateKeyImporterTest, ArmourThatIsNotExactlyThereIsAnUnsupportedFormat) {
    const std::string text = validEd25519Text();
    const std::string begin(openSSHPrivateKeyBeginLine);
    const std::string end(openSSHPrivateKeyEndLine);
    const std::size_t bodyStart = text.find('\n') + 1;
    const std::string body = text.substr(bodyStart, text.find(end) - bodyStart);

    std::string spaceInBody = text;
    spaceInBody.insert(bodyStart + 10, " ");
    std::string headerInside = text;
    headerInside.insert(bodyStart, "Proc-Type: 4,ENCRYPTED\n");

    const std::string variants[] = {
        "",
        "x" + text,                                      // BEGIN marker inside a longer line
        body + end + "\n",                               // no BEGIN
        begin + "\n" + body,                             // no END
        end + "\n" + begin + "\n" + body + end + "\n",   // first END before BEGIN
        spaceInBody,
        headerInside,
    };
    for (const auto& variant : variants) {
        EXPECT_EQ(errorOf([&] { SSHPrivateKeyImporter::inspect(variant); }), PrivateKeyParseError::unsupportedFormat())
            << variant;
    }
    // An empty body decodes to nothing, which is no container.
    EXPECT_EQ(errorOf([&] { SSHPrivateKeyImporter::inspect(begin + "\n" + end + "\n"); }),
              PrivateKeyParseError::malformed("bad openssh-key-v1 magic"));
}

TEST(SSHPrivateKeyImporterTest, ContainerFaultsAreMalformedWithTheirDetail) {
    using E = PrivateKeyParseError;
    auto twoKeys = validEd25519();
    twoKeys.keyCount = 2;
    twoKeys.section.clear();  // the count is checked before anything after it is read
    auto mismatch = validEd25519();
    mismatch.section = section(7, 8, ed25519Fields(ed25519Key()));
    auto shortSeed = validEd25519();
    {
        Bytes fields;
        appendString(fields, std::string_view("ssh-ed25519"));
        appendString(fields, ByteView(ed25519Key().publicKey()));
        appendString(fields, ByteView(Bytes(32, 0x42)));
        shortSeed.section = section(7, 7, fields);
    }
    auto truncatedBlob = validEd25519();
    truncatedBlob.publicBlob = {0, 0, 0, 20, 's', 's', 'h'};
    auto badTypeName = validEd25519();
    {
        Bytes fields;
        appendString(fields, ByteView(Bytes{'s', 's', 'h', '-', 0xFF, 'x'}));
        badTypeName.section = section(7, 7, fields);
    }

    const std::pair<Bytes, E> cases[] = {
        {Bytes(openSSHKeyMagic.begin(), openSSHKeyMagic.end() - 1), E::malformed("bad openssh-key-v1 magic")},
        {container(twoKeys), E::malformed("expected exactly one key")},
        {container(mismatch), E::malformed("private-key checkint mismatch")},
        {container(shortSeed), E::malformed("ed25519 secret size")},
        {container(truncatedBlob), E::malformed("truncated string")},
        {container(badTypeName), E::unsupportedKeyType("ssh-\xEF\xBF\xBDx")},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(errorOf([&] { SSHPrivateKeyImporter::parse(armoured(bytes), "ignored"); }), expected);
    }
}

Bytes p256Fields(ByteView scalar) {
    Bytes fields;
    appendString(fields, std::string_view("ecdsa-sha2-nistp256"));
    appendString(fields, std::string_view("nistp256"));
    appendString(fields, ByteView(Bytes(65, 4)));  // the point is not read
    appendString(fields, scalar);
    return fields;
}

Bytes prefixed(std::uint8_t first, const Bytes& rest) {
    Bytes bytes(rest.size() + 1, first);
    std::copy(rest.begin(), rest.end(), bytes.begin() + 1);
    return bytes;
}

TEST(SSHPrivateKeyImporterTest, EcdsaScalarsAreBroughtToTheCurveWidth) {
    Bytes scalar(32, 0x11);
    const auto reference = *SSHPrivateKey::fromSecret(SSHKeyType::ecdsaP256, scalar);
    const auto parseScalar = [&](const Bytes& written) {
        auto fields = validEd25519();
        fields.publicBlob = reference.publicBlob();
        fields.section = section(1, 1, p256Fields(written));
        return SSHPrivateKeyImporter::parse(armoured(container(fields)), std::nullopt);
    };

    // A leading zero byte, as an mpint writes before a top bit, is dropped.
    EXPECT_EQ(parseScalar(prefixed(0, scalar)).secret(), reference.secret());
    // A short scalar is widened with zero bytes.
    const Bytes shortScalar(31, 0x11);
    EXPECT_EQ(parseScalar(shortScalar).secret(), SecureBytes(prefixed(0, shortScalar)));

    const auto rejected = PrivateKeyParseError::malformed("nistp256 scalar rejected");
    EXPECT_EQ(errorOf([&] { parseScalar(prefixed(1, scalar)); }), rejected);
    EXPECT_EQ(errorOf([&] { parseScalar(Bytes(32, 0)); }), rejected);
    EXPECT_EQ(errorOf([&] { parseScalar(Bytes(32, 0xFF)); }), rejected);  // above the group order
}

TEST(SSHPrivateKeyImporterTest, EncryptedKeysAreCheckedInOrderBeforeAnythingIsDerived) {
    using E = PrivateKeyParseError;
    const auto kdfOptions = [](std::uint32_t rounds) {
        Bytes options;
        appendString(options, ByteView(Bytes(16, 9)));
        appendUInt32(options, rounds);
        return options;
    };
    const auto encrypted = [&](std::string cipher, std::string kdf, Bytes options) {
        auto fields = validEd25519();
        fields.cipher = std::move(cipher);
        fields.kdf = std::move(kdf);
        fields.kdfOptions = std::move(options);
        return armoured(container(fields));
    };
    // Rounds far beyond the limit would take hours if anything were derived.
    const auto hugeRounds = kdfOptions(0xFFFFFFFF);

    struct Case {
        std::string text;
        std::optional<std::string_view> passphrase;
        E expected;
    };
    const Case cases[] = {
        {encrypted("aes256-gcm@openssh.com", "scrypt", hugeRounds), std::nullopt, E::passphraseRequired()},
        {encrypted("aes256-ctr", "bcrypt", hugeRounds), "", E::passphraseRequired()},
        {encrypted("aes256-ctr", "none", {}), "pass", E::encryptedKeyUnsupported()},
        {encrypted("aes256-ctr", "bcrypt", {0, 0, 0}), "pass", E::malformed("truncated uint32")},
        {encrypted("aes256-ctr", "bcrypt", kdfOptions(0)), "pass", E::encryptedKeyUnsupported()},
        {encrypted("aes256-ctr", "bcrypt", kdfOptions(SSHPrivateKeyImporter::maxBcryptRounds + 1)), "pass",
         E::encryptedKeyUnsupported()},
        {encrypted("aes192-cbc", "bcrypt", hugeRounds), "pass", E::encryptedKeyUnsupported()},
        {encrypted("AES256-CTR", "bcrypt", hugeRounds), "pass", E::encryptedKeyUnsupported()},
    };
    for (const auto& [text, passphrase, expected] : cases) {
        EXPECT_EQ(errorOf([&] { SSHPrivateKeyImporter::parse(text, passphrase); }), expected);
    }
}

TEST(SSHPrivateKeyImporterTest, ShortEncryptedSectionIsTruncatedNotAWrongPassphrase) {
    auto fields = validEd25519();
    fields.cipher = "aes128-ctr";
    fields.kdf = "bcrypt";
    appendString(fields.kdfOptions, ByteView(Bytes(16, 9)));
    appendUInt32(fields.kdfOptions, 1);
    fields.section = Bytes(7, 0);
    EXPECT_EQ(errorOf([&] { SSHPrivateKeyImporter::parse(armoured(container(fields)), "pass"); }),
              PrivateKeyParseError::malformed("truncated uint32"));
}

TEST(SSHPrivateKeyImporterTest, InspectReportsEncryptionFromTheExactCipherName) {
    auto fields = validEd25519();
    EXPECT_FALSE(SSHPrivateKeyImporter::inspect(armoured(container(fields))).isEncrypted);
    fields.cipher = "NONE";
    fields.section.clear();  // inspect never looks at the section
    const auto info = SSHPrivateKeyImporter::inspect(armoured(container(fields)));
    EXPECT_TRUE(info.isEncrypted);
    EXPECT_EQ(info.openSSHPublicKey, ed25519Key().publicLine());
}

TEST(SSHPrivateKeyImporterTest, UnencryptedKeyIgnoresAPassphraseAndReadsTheSameTwice) {
    const std::string text = validEd25519Text();
    const auto first = SSHPrivateKeyImporter::parse(text, "anything");
    const auto second = SSHPrivateKeyImporter::parse(text, std::nullopt);
    EXPECT_EQ(first.secret(), second.secret());
    EXPECT_EQ(first.publicBlob(), ed25519Key().publicBlob());
}

// ---- Certificates -----------------------------------------------------------

TEST(SSHPrivateKeyImporterTest, ReadsCertificatesMadeBySshKeygen) {
    const auto& ca = keygenKey({"ca", {"-t", "ed25519"}, false});
    for (const auto& spec : {KeySpec{"cert-ed25519", {"-t", "ed25519"}, false},
                             KeySpec{"cert-p384", {"-t", "ecdsa", "-b", "384"}, false}}) {
        const auto& user = keygenKey(spec);
        test::runKeygen({"-q", "-s", ca.privateKey.string(), "-I", "some-id", "-n", "user", user.publicKey.string()});
        const std::string line = test::readFile(user.privateKey.string() + "-cert.pub");

        const auto certificate = SSHPrivateKeyImporter::parseCertificate("\n  " + line + "\n");
        EXPECT_EQ(certificate.typeName, SSHPrivateKeyImporter::algorithmName(line));
        EXPECT_EQ(certificate.keyId, "some-id");
        EXPECT_EQ(base64Encode(certificate.blob), test::secondField(line));
    }
}

TEST(SSHPrivateKeyImporterTest, RefusesWhatIsNotACertificate) {
    const auto notACertificate = PrivateKeyParseError::malformed("not an OpenSSH certificate");
    const std::string plainKey = test::readFile(keygenKey({"ed25519-plain", {"-t", "ed25519"}, false}).publicKey);
    const std::string cases[] = {
        plainKey,
        "ssh-ed25519-cert-v01@openssh.com",
        "ssh-ed25519-cert-v01@openssh.com !!!!",
        // A plain key's blob under a certificate's name.
        "ssh-ed25519-cert-v01@openssh.com " + test::secondField(plainKey),
    };
    for (const auto& text : cases) {
        EXPECT_EQ(errorOf([&] { SSHPrivateKeyImporter::parseCertificate(text); }), notACertificate) << text;
    }
    EXPECT_EQ(errorOf([] { SSHPrivateKeyImporter::parseCertificate(" \n\t\r\n"); }),
              PrivateKeyParseError::unsupportedFormat());
}

TEST(SSHPrivateKeyImporterTest, AlgorithmNameIsTheFirstSpaceSeparatedField) {
    EXPECT_EQ(SSHPrivateKeyImporter::algorithmName("ssh-ed25519 AAAA comment"), "ssh-ed25519");
    EXPECT_EQ(SSHPrivateKeyImporter::algorithmName("   ecdsa-sha2-nistp256  AAAA"), "ecdsa-sha2-nistp256");
    EXPECT_EQ(SSHPrivateKeyImporter::algorithmName("ssh-ed25519\tAAAA comment"), "ssh-ed25519\tAAAA");
    EXPECT_EQ(SSHPrivateKeyImporter::algorithmName(""), "");
    EXPECT_EQ(SSHPrivateKeyImporter::algorithmName("    "), "");
}

}  // namespace
}  // namespace orrindel
