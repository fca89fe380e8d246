#include <SSHEngine/keys/SSHKeyGenerator.hpp>

#include "KeygenKeys.hpp"

#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <SSHEngine/keys/OpenSSHKeyContainer.hpp>
#include <SSHEngine/keys/OpenSSHKeyWriter.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <SSHEngine/keys/SSHWire.hpp>
#include <VaultCore/Base64.hpp>

#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <sstream>

namespace orrindel {
namespace {

using Kind = SSHKeyGenerator::Kind;

Bytes plain(const GuardedBytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

OpenSSHKeyContainer containerOf(const GeneratedKey& key) {
    const auto bytes = readOpenSSHArmour(key.privatePEM);
    return readOpenSSHContainer(ByteView(bytes.data(), bytes.size()));
}

TEST(SSHKeyGeneratorTest, SshKeygenReadsGeneratedKeys) {
    for (const Kind kind : {Kind::ed25519, Kind::ecdsaP256}) {
        const auto key = SSHKeyGenerator::generate(kind, "someone@some-computer");
        const auto path = test::scratchFolder("generated") / (kind == Kind::ed25519 ? "ed25519" : "p256");
        test::writeFile(path, std::string(key.privatePEM.view()));
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);

        EXPECT_EQ(test::runKeygen({"-y", "-f", path.string()}), key.publicLine + "\n");
        const std::string listing = test::runKeygen({"-l", "-E", "sha256", "-f", path.string()});
        const auto blob = base64Decode(test::secondField(key.publicLine));
        ASSERT_TRUE(blob);
        EXPECT_EQ(test::secondField(listing), HostKeyFingerprint::sha256(*blob));
        EXPECT_NE(listing.find("someone@some-computer"), std::string::npos) << listing;
        EXPECT_EQ(key.algorithm(), kind == Kind::ed25519 ? "ssh-ed25519" : "ecdsa-sha2-nistp256");
    }
}

TEST(SSHKeyGeneratorTest, Ed25519SectionIsPaddedToEightBytes) {
    const auto empty = containerOf(SSHKeyGenerator::generate(Kind::ed25519, ""));
    ASSERT_EQ(empty.privateSection.size(), 136u);
    EXPECT_EQ(Bytes(empty.privateSection.end() - 5, empty.privateSection.end()), (Bytes{1, 2, 3, 4, 5}));

    const auto fiveBytes = containerOf(SSHKeyGenerator::generate(Kind::ed25519, "abcde"));
    ASSERT_EQ(fiveBytes.privateSection.size(), 136u);
    EXPECT_EQ(fiveBytes.privateSection.back(), 'e');
}

TEST(SSHKeyGeneratorTest, P256SectionHoldsTheScalarAsAnMpint) {
    // Section before padding: 152 bytes plus the comment for a 32-byte mpint,
    // one more when the scalar's top bit brings a sign byte, fewer when its
    // leading byte is zero (about 1 key in 256).
    for (int i = 0; i < 8; ++i) {
        const auto container = containerOf(SSHKeyGenerator::generate(Kind::ecdsaP256, "abc"));
        SSHWireReader reader(ByteView(container.privateSection.data(), container.privateSection.size()));
        EXPECT_EQ(reader.readUInt32(), reader.readUInt32());
        EXPECT_EQ(reader.readName(), "ecdsa-sha2-nistp256");
        EXPECT_EQ(reader.readName(), "nistp256");
        EXPECT_EQ(reader.readString().size(), 65u);
        const ByteView scalar = reader.readString();
        EXPECT_EQ(reader.readName(), "abc");
        const std::size_t unpadded = 120 + 3 + scalar.size();
        EXPECT_EQ(container.privateSection.size(), (unpadded + 7) / 8 * 8);
        ASSERT_FALSE(scalar.empty());
        if (scalar.size() == 33) {
            EXPECT_EQ(scalar[0], 0);
            EXPECT_NE(scalar[1] & 0x80, 0);
        } else {
            EXPECT_LE(scalar.size(), 32u);
            EXPECT_EQ(scalar[0] & 0x80, 0);
        }
    }
}

TEST(SSHKeyGeneratorTest, ContainerAndPublicLineCarryTheSameBlob) {
    for (const Kind kind : {Kind::ed25519, Kind::ecdsaP256}) {
        const auto key = SSHKeyGenerator::generate(kind, "");
        const auto container = containerOf(key);
        EXPECT_EQ(container.cipherName, "none");
        EXPECT_EQ(container.kdfName, "none");
        EXPECT_TRUE(container.kdfOptions.empty());
        EXPECT_EQ(key.publicLine, container.publicLine + " ");  // the space stays with an empty comment

        const auto imported = SSHPrivateKeyImporter::parseDetailed(key.privatePEM, std::nullopt);
        EXPECT_EQ(imported.openSSHPublicKey, container.publicLine);
        EXPECT_EQ(imported.privateKey.publicBlob(), container.publicBlob);
        EXPECT_EQ(SSHPrivateKeyImporter::parse(key.privatePEM, std::nullopt).secret(), imported.privateKey.secret());
    }
}

TEST(SSHKeyGeneratorTest, ArmourHasSeventyCharacterLinesAndEndsInALineFeed) {
    const auto key = SSHKeyGenerator::generate(Kind::ecdsaP256, "a comment long enough for several lines");
    const std::string_view text = key.privatePEM.view();
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(text.ends_with("-----END OPENSSH PRIVATE KEY-----\n"));
    const auto lines = linesOf(std::string(text));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), openSSHPrivateKeyBeginLine);
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), OpenSSHKeyWriter::base64LineLength);
    }
    EXPECT_LE(lines[lines.size() - 2].size(), OpenSSHKeyWriter::base64LineLength);
    EXPECT_FALSE(lines[lines.size() - 2].empty());

    // 105 bytes are exactly 140 Base64 characters: two full lines, no empty one.
    const auto exact = linesOf(std::string(textOf(OpenSSHKeyWriter::wrapPEM(Bytes(105, 7)))));
    ASSERT_EQ(exact.size(), 4u);
    EXPECT_EQ(exact[1].size(), 70u);
    EXPECT_EQ(exact[2].size(), 70u);
    EXPECT_EQ(exact[3], openSSHPrivateKeyEndLine);
}

TEST(SSHKeyGeneratorTest, MpintDropsLeadingZerosAndAddsASignByte) {
    EXPECT_EQ(plain(OpenSSHKeyWriter::mpint(Bytes{0, 0, 0x7F, 1})), (Bytes{0x7F, 1}));
    EXPECT_EQ(plain(OpenSSHKeyWriter::mpint(Bytes{0, 0x80, 1})), (Bytes{0, 0x80, 1}));
    EXPECT_EQ(plain(OpenSSHKeyWriter::mpint(Bytes{0xFF})), (Bytes{0, 0xFF}));
    EXPECT_EQ(plain(OpenSSHKeyWriter::mpint(Bytes{0, 0})), (Bytes{0}));
}

TEST(SSHKeyGeneratorTest, P256KeysAreCompactRepresentable) {
    BIGNUM* prime = BN_new();
    BN_hex2bn(&prime, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    for (int i = 0; i < 8; ++i) {
        const auto key = SSHKeyGenerator::generate(Kind::ecdsaP256, "");
        const auto point = containerOf(key).publicBlob;
        // The blob ends with the 65-byte point 04 || x || y.
        BIGNUM* y = BN_bin2bn(point.data() + point.size() - 32, 32, nullptr);
        BIGNUM* negated = BN_new();
        BN_sub(negated, prime, y);
        EXPECT_LE(BN_cmp(y, negated), 0);
        BN_free(y);
        BN_free(negated);
    }
    BN_free(prime);
}

TEST(SSHKeyGeneratorTest, KeysGeneratedInARowDiffer) {
    for (const Kind kind : {Kind::ed25519, Kind::ecdsaP256}) {
        const auto first = SSHKeyGenerator::generate(kind, "");
        const auto second = SSHKeyGenerator::generate(kind, "");
        EXPECT_NE(first.publicLine, second.publicLine);
        EXPECT_NE(first.privatePEM, second.privatePEM);
    }
}

}  // namespace
}  // namespace orrindel
