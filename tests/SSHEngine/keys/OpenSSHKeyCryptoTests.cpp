#include <SSHEngine/keys/OpenSSHKeyCrypto.hpp>

#include <tests/bcrypt/HexSupport.hpp>

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

using OpenSSHKeyCrypto::CryptoError;
using OpenSSHKeyCrypto::Mode;

using test::fromHex;

Bytes plain(const GuardedBytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

std::optional<CryptoError> errorOf(const auto& body) {
    try {
        body();
    } catch (const CryptoError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(OpenSSHKeyCryptoTest, CipherTableHoldsExactlyTheFiveAesCiphers) {
    struct Row {
        const char* name;
        std::size_t keyLength;
        Mode mode;
    };
    for (const auto& row : {Row{"aes256-ctr", 32, Mode::ctr}, Row{"aes192-ctr", 24, Mode::ctr},
                            Row{"aes128-ctr", 16, Mode::ctr}, Row{"aes256-cbc", 32, Mode::cbc},
                            Row{"aes128-cbc", 16, Mode::cbc}}) {
        const auto parameters = OpenSSHKeyCrypto::cipherParameters(row.name);
        ASSERT_TRUE(parameters) << row.name;
        EXPECT_EQ(parameters->keyLength, row.keyLength);
        EXPECT_EQ(parameters->ivLength, 16u);
        EXPECT_EQ(parameters->mode, row.mode);
    }
}

TEST(OpenSSHKeyCryptoTest, UnlistedCiphersAreRefusedByNameBeforeAnythingIsDerived) {
    // Zero rounds would fail the derivation; the name is refused first.
    for (const char* name : {"aes192-cbc", "AES256-CTR", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com",
                             "3des-cbc", ""}) {
        EXPECT_EQ(errorOf([&] { OpenSSHKeyCrypto::decrypt(name, Bytes(16), 0, "pass", Bytes(16)); }),
                  CryptoError::unsupportedCipher(name));
    }
    EXPECT_EQ(errorOf([] { OpenSSHKeyCrypto::decrypt("aes256-ctr", Bytes(16), 0, "pass", Bytes(16)); }),
              CryptoError::decryptFailed());
}

// NIST SP 800-38A, F.2.2 and F.5.2 (AES-128).
const Bytes nistKey = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes nistPlain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");

TEST(OpenSSHKeyCryptoTest, DecryptsTheNistVectorsWithoutAFinalStep) {
    const Bytes cbc = fromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    const Bytes cbcIv = fromHex("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(plain(OpenSSHKeyCrypto::aesDecrypt(Mode::cbc, nistKey, cbcIv, cbc)), nistPlain);
    // A partial last block is not flushed and no padding is stripped.
    Bytes partial = cbc;
    partial.resize(24);
    EXPECT_EQ(plain(OpenSSHKeyCrypto::aesDecrypt(Mode::cbc, nistKey, cbcIv, partial)),
              Bytes(nistPlain.begin(), nistPlain.begin() + 16));

    const Bytes ctr = fromHex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff");
    const Bytes ctrIv = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    EXPECT_EQ(plain(OpenSSHKeyCrypto::aesDecrypt(Mode::ctr, nistKey, ctrIv, ctr)), nistPlain);
    EXPECT_EQ(plain(OpenSSHKeyCrypto::aesDecrypt(Mode::ctr, nistKey, ctrIv, Bytes(ctr.begin(), ctr.begin() + 21))),
              Bytes(nistPlain.begin(), nistPlain.begin() + 21));
    EXPECT_TRUE(OpenSSHKeyCrypto::aesDecrypt(Mode::ctr, nistKey, ctrIv, Bytes()).empty());
}

Bytes aesBlock(const Bytes& key, const Bytes& block) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Bytes out(32);
    int produced = 0;
    EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, out.data(), &produced, block.data(), static_cast<int>(block.size()));
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(produced));
    return out;
}

TEST(OpenSSHKeyCryptoTest, CounterCarriesAcrossAllSixteenBytes) {
    const Bytes iv = fromHex("00112233445566ffffffffffffffffff");
    Bytes expected = aesBlock(nistKey, iv);
    const Bytes next = aesBlock(nistKey, fromHex("00112233445567000000000000000000"));
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(plain(OpenSSHKeyCrypto::aesDecrypt(Mode::ctr, nistKey, iv, Bytes(32, 0))), expected);
}

}  // namespace
}  // namespace orrindel
