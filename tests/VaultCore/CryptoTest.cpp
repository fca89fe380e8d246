/*
 * Exercises authenticated encryption end to end: text sealed under a random 32-byte key must open
 * again with the same key, nonce and associated data, and a mismatch, a damaged byte or a wrong
 * length must give an empty optional. Keys are drawn afresh for each test, so the checks compare
 * lengths, equality and round trips instead of fixed cipher text. The random source is tested
 * without the fixture, down to the process stopping on a negative count.
 */
#include <VaultCore/Crypto.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

class CryptoTest : public ::testing::Test {
protected:
    const SecureBytes key{Crypto::random(32)};
    const Bytes plain = bytesOf("attack at dawn");
    const Bytes ad = bytesOf("header");
};

TEST_F(CryptoTest, SealOpensWithTheSameAssociatedDataOnly) {
    const auto sealed = Crypto::seal(plain, key, ad);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->nonce.size(), 24u);
    // The cipher text is as long as the plain text and a 16-byte tag follows it, so the 14 bytes
    // here become 30.
    EXPECT_EQ(sealed->sealed.size(), plain.size() + 16);
    EXPECT_EQ(Crypto::open(sealed->sealed, sealed->nonce, key, ad), plain);
    EXPECT_EQ(Crypto::open(sealed->sealed, sealed->nonce, key, bytesOf("other")), std::nullopt);
    // Leaving the associated data out is a mismatch too, because the seal was made over the
    // header.
    EXPECT_EQ(Crypto::open(sealed->sealed, sealed->nonce, key), std::nullopt);
    EXPECT_EQ(Crypto::open(sealed->sealed, sealed->nonce, SecureBytes(Crypto::random(32)), ad), std::nullopt);

    Bytes tampered = sealed->sealed;
    tampered.back() ^= 0x01;
    EXPECT_EQ(Crypto::open(tampered, sealed->nonce, key, ad), std::nullopt);
}

TEST_F(CryptoTest, FreshNonceEachSeal) {
    const auto a = Crypto::seal(plain, key);
    const auto b = Crypto::seal(plain, key);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->nonce, b->nonce);
    EXPECT_NE(a->sealed, b->sealed);
}

TEST_F(CryptoTest, EmptyPlainTextSealsToTheTagAlone) {
    const auto sealed = Crypto::seal({}, key);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->sealed.size(), 16u);
    // An opened empty text is an optional that holds zero bytes. It must stay distinct from
    // nullopt, which means the open failed.
    EXPECT_EQ(Crypto::open(sealed->sealed, sealed->nonce, key), Bytes{});
    const auto secret = Crypto::openSecret(sealed->sealed, sealed->nonce, key);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->count(), 0u);
}

TEST_F(CryptoTest, SealWithNonceIsDeterministicAndOpens) {
    const Bytes nonce = Crypto::random(24);
    const auto first = Crypto::sealWithNonce(plain, key, ad, nonce);
    const auto second = Crypto::sealWithNonce(plain, key, ad, nonce);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Crypto::open(*first, nonce, key, ad), plain);
}

TEST_F(CryptoTest, WrongLengthsAnswerNothing) {
    const SecureBytes shortKey(Crypto::random(31));
    const SecureBytes longKey(Crypto::random(33));
    EXPECT_EQ(Crypto::seal(plain, shortKey), std::nullopt);
    EXPECT_EQ(Crypto::seal(plain, longKey), std::nullopt);
    EXPECT_EQ(Crypto::sealWithNonce(plain, key, {}, Crypto::random(23)), std::nullopt);
    EXPECT_EQ(Crypto::sealWithNonce(plain, key, {}, Crypto::random(25)), std::nullopt);
    EXPECT_EQ(Crypto::sealWithNonce(plain, shortKey, {}, Crypto::random(24)), std::nullopt);

    const auto sealed = Crypto::seal(plain, key);
    ASSERT_TRUE(sealed);
    // 15 bytes cannot even hold the tag. Unless the length is checked first, an unsigned 15 - 16
    // would wrap to a huge plain text size.
    EXPECT_EQ(Crypto::open(Crypto::random(15), sealed->nonce, key), std::nullopt);
    EXPECT_EQ(Crypto::open(sealed->sealed, Crypto::random(23), key), std::nullopt);
    EXPECT_EQ(Crypto::open(sealed->sealed, sealed->nonce, shortKey), std::nullopt);
    EXPECT_EQ(Crypto::openSecret(sealed->sealed, sealed->nonce, shortKey), std::nullopt);
}

TEST_F(CryptoTest, OpenSecretYieldsTheSealedKeyInGuardedMemory) {
    const SecureBytes secret(Crypto::random(32));
    const auto sealed = secret.withUnsafeBytes([&](ByteView bytes) { return Crypto::seal(bytes, key); });
    ASSERT_TRUE(sealed);
    const auto opened = Crypto::openSecret(sealed->sealed, sealed->nonce, key);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened == secret);

    Bytes tampered = sealed->sealed;
    // The first byte is cipher text, where the earlier tampering test hits the tag at the end.
    tampered.front() ^= 0x80;
    EXPECT_EQ(Crypto::openSecret(tampered, sealed->nonce, key), std::nullopt);
}

TEST(CryptoRandomTest, DrawsTheCountAsked) {
    EXPECT_TRUE(Crypto::random(0).empty());
    EXPECT_EQ(Crypto::random(64).size(), 64u);
    EXPECT_NE(Crypto::random(32), Crypto::random(32));
    EXPECT_EQ(Crypto::randomKey(32).count(), 32u);
    EXPECT_FALSE(Crypto::randomKey(32) == Crypto::randomKey(32));
}

TEST(CryptoRandomDeathTest, NegativeCountStops) {
    // This style runs the test binary again for the child process, so the death check does not
    // depend on threads already running here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Crypto::random(-1), "randombytes_buf failed");
}

}  // namespace
}  // namespace orrindel
