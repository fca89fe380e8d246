/*
 * Tests the keyslot life cycle: creating one wraps a random master key under a password,
 * unwrapping recovers the key, and rewrapping moves it to another password or cost. Most tests
 * share a single keyslot made once at a very low cost, and copy its file part before changing it.
 * Replaceable primitives let calibration, derivation and sealing be scripted or made to fail. A
 * separate group builds and opens keyslots with libsodium directly, so an error made the same way
 * in both directions of the module would still be noticed.
 */
#include <VaultCore/Base64.hpp>
#include <VaultCore/Crypto.hpp>
#include <VaultCore/Keyslot.hpp>
#include <VaultCore/Timestamps.hpp>
#include <VaultCore/detail/KeyslotPrimitives.hpp>

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <limits>
#include <string>

namespace orrindel {
namespace {

using namespace std::chrono;

// Cheapest cost the readable bounds allow, so most tests run in milliseconds.
constexpr std::int64_t testMemKiB = 8;
// This is 2024-05-01T09:30:00Z in seconds since the epoch, the text the created file must carry.
const system_clock::time_point createdAt = system_clock::time_point(seconds(1714555800));

class KeyslotTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so its tests do not each pay for a derivation. The false
    // makes creation use the given memory size instead of calibrating.
    static void SetUpTestSuite() { created = new NewKeyslot(Keyslot::create("hunter2", testMemKiB, false, createdAt)); }
    static void TearDownTestSuite() {
        delete created;
        created = nullptr;
    }
    // Handed out as const because the keyslot is shared: a test that wants to alter it has to take
    // a copy, or it would disturb the others.
    static const KeyslotFile& file() { return created->file; }
    static const SecureBytes& masterKey() { return created->masterKey; }

    static inline NewKeyslot* created = nullptr;
};

TEST_F(KeyslotTest, CreateFillsEveryMember) {
    EXPECT_EQ(file().version, 1);
    EXPECT_EQ(file().kdf.algo, "argon2id");
    EXPECT_EQ(file().kdf.memKiB, testMemKiB);
    EXPECT_EQ(file().kdf.iterations, 3);
    EXPECT_EQ(file().kdf.parallelism, 1);
    // Base64 turns 3 bytes into 4 characters, rounded up: the 16-byte salt takes 24 with its fill,
    // the 24-byte nonce 32 and the 48-byte wrapped key 64.
    EXPECT_EQ(file().kdf.salt.size(), 24u);
    EXPECT_EQ(base64Decode(file().kdf.salt)->size(), 16u);
    EXPECT_EQ(file().wrap.algo, "xchacha20-poly1305");
    EXPECT_EQ(file().wrap.nonce.size(), 32u);
    EXPECT_EQ(base64Decode(file().wrap.nonce)->size(), 24u);
    EXPECT_EQ(file().wrappedMasterKey.size(), 64u);
    // The 32-byte master key plus the 16-byte tag.
    EXPECT_EQ(base64Decode(file().wrappedMasterKey)->size(), 48u);
    EXPECT_EQ(file().createdAt, "2024-05-01T09:30:00Z");
    EXPECT_EQ(masterKey().count(), 32u);
}

TEST_F(KeyslotTest, UnwrapsWithTheRightPasswordOnly) {
    const auto key = Keyslot::unwrap("hunter2", file());
    ASSERT_TRUE(key);
    EXPECT_TRUE(*key == masterKey());
    // Near misses in the last letter, the case and a trailing space show that the password is used
    // exactly as given, with no trimming or case folding.
    for (const char* wrong : {"hunter3", "Hunter2", "hunter2 ", ""}) {
        EXPECT_EQ(Keyslot::unwrap(wrong, file()), std::nullopt) << wrong;
    }
}

TEST_F(KeyslotTest, TwoKeyslotsFromOnePasswordShareNothing) {
    // Password, cost and time are the same as for the shared keyslot, so the differences below can
    // only come from fresh random values.
    const NewKeyslot other = Keyslot::create("hunter2", testMemKiB, false, createdAt);
    EXPECT_NE(other.file.kdf.salt, file().kdf.salt);
    EXPECT_NE(other.file.wrap.nonce, file().wrap.nonce);
    EXPECT_NE(other.file.wrappedMasterKey, file().wrappedMasterKey);
    EXPECT_FALSE(other.masterKey == masterKey());
    EXPECT_TRUE(*Keyslot::unwrap("hunter2", other.file) == other.masterKey);
}

TEST_F(KeyslotTest, RewrapSealsTheSameKeyUnderTheNewPassword) {
    KeyslotFile old = file();
    old.createdAt = "not a date \xC3\xA9";  // carried over byte for byte, valid or not
    // With the last argument true, the cost comes from the old keyslot, so the 0 is not used and
    // the result keeps 8 KiB. With false, as further down, the given size applies.
    const auto renewed = Keyslot::rewrap("hunter2", "new secret", old, 0, true);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(renewed->createdAt, old.createdAt);
    EXPECT_EQ(renewed->kdf.memKiB, testMemKiB);
    EXPECT_NE(renewed->kdf.salt, old.kdf.salt);
    EXPECT_NE(renewed->wrap.nonce, old.wrap.nonce);
    // The master key itself does not change, so whatever was encrypted under it stays readable
    // after a change of password.
    EXPECT_TRUE(*Keyslot::unwrap("new secret", *renewed) == masterKey());
    EXPECT_EQ(Keyslot::unwrap("hunter2", *renewed), std::nullopt);

    const auto samePassword = Keyslot::rewrap("hunter2", "hunter2", file(), 16, false);
    ASSERT_TRUE(samePassword);
    EXPECT_EQ(samePassword->kdf.memKiB, 16);
    EXPECT_TRUE(*Keyslot::unwrap("hunter2", *samePassword) == masterKey());
}

TEST_F(KeyslotTest, RewrapAnswersNothingForAWrongPasswordOrAnUnusableCost) {
    EXPECT_EQ(Keyslot::rewrap("wrong", "new", file(), 0, true), std::nullopt);
    // Below the derivation's minimum.
    EXPECT_EQ(Keyslot::rewrap("hunter2", "new", file(), 0, false), std::nullopt);
    // A keyslot this large could never be opened again: refused before deriving.
    EXPECT_EQ(Keyslot::rewrap("hunter2", "new", file(), Kdf::maxStoredMemKiB + 1, false), std::nullopt);
    // Turning this many KiB into bytes would overflow 64 bits, so the bound has to be checked
    // before the multiplication.
    EXPECT_EQ(Keyslot::rewrap("hunter2", "new", file(), std::numeric_limits<std::int64_t>::max(), false),
              std::nullopt);
}

TEST_F(KeyslotTest, DamagedOrOutOfBoundsKeyslotsUnwrapToNothing) {
    // Decodes, changes the bytes and encodes again. The text stays valid Base64, so a refusal has
    // to come from the length or the content and not from the decoder.
    const auto reencoded = [](const std::string& text, const std::function<void(Bytes&)>& change) {
        Bytes bytes = *base64Decode(text);
        change(bytes);
        return base64Encode(bytes);
    };
    struct Case {
        const char* what;
        std::function<void(KeyslotFile&)> damage;
    };
    // The rows fail at different stages. A salt cut to 22 characters loses its two fill characters
    // and does not decode, and 17 iterations break the cost bounds. 4 iterations or 16 KiB are
    // within bounds, but they derive another wrapping key, so the tag no longer matches.
    for (const Case& c : std::initializer_list<Case>{
             {"salt without its fill", [](KeyslotFile& f) { f.kdf.salt.resize(22); }},
             {"salt with a line break", [](KeyslotFile& f) { f.kdf.salt.insert(12, "\n"); }},
             {"salt with a foreign character", [](KeyslotFile& f) { f.kdf.salt[3] = '*'; }},
             {"15-byte salt", [&](KeyslotFile& f) { f.kdf.salt = reencoded(f.kdf.salt, [](Bytes& b) { b.pop_back(); }); }},
             {"17-byte salt", [&](KeyslotFile& f) { f.kdf.salt = reencoded(f.kdf.salt, [](Bytes& b) { b.push_back(0); }); }},
             {"other salt", [&](KeyslotFile& f) { f.kdf.salt = reencoded(f.kdf.salt, [](Bytes& b) { b[0] ^= 1; }); }},
             {"23-byte nonce", [&](KeyslotFile& f) { f.wrap.nonce = reencoded(f.wrap.nonce, [](Bytes& b) { b.pop_back(); }); }},
             {"25-byte nonce", [&](KeyslotFile& f) { f.wrap.nonce = reencoded(f.wrap.nonce, [](Bytes& b) { b.push_back(0); }); }},
             {"other nonce", [&](KeyslotFile& f) { f.wrap.nonce = reencoded(f.wrap.nonce, [](Bytes& b) { b[5] ^= 1; }); }},
             {"flipped tag byte", [&](KeyslotFile& f) { f.wrappedMasterKey = reencoded(f.wrappedMasterKey, [](Bytes& b) { b.back() ^= 1; }); }},
             {"15-byte sealed key", [&](KeyslotFile& f) { f.wrappedMasterKey = reencoded(f.wrappedMasterKey, [](Bytes& b) { b.resize(15); }); }},
             {"empty sealed key", [](KeyslotFile& f) { f.wrappedMasterKey.clear(); }},
             {"wrappedMasterKey not Base64", [](KeyslotFile& f) { f.wrappedMasterKey = "@@@@"; }},
             {"iterations 0", [](KeyslotFile& f) { f.kdf.iterations = 0; }},
             {"iterations negative", [](KeyslotFile& f) { f.kdf.iterations = -3; }},
             {"iterations above 16", [](KeyslotFile& f) { f.kdf.iterations = 17; }},
             {"iterations 2^32", [](KeyslotFile& f) { f.kdf.iterations = std::int64_t{1} << 32; }},
             {"other iterations", [](KeyslotFile& f) { f.kdf.iterations = 4; }},
             {"memKiB 0", [](KeyslotFile& f) { f.kdf.memKiB = 0; }},
             {"memKiB 7", [](KeyslotFile& f) { f.kdf.memKiB = 7; }},
             {"memKiB negative", [](KeyslotFile& f) { f.kdf.memKiB = -65536; }},
             {"memKiB above 1 GiB", [](KeyslotFile& f) { f.kdf.memKiB = 1048577; }},
             {"memKiB overflowing bytes", [](KeyslotFile& f) { f.kdf.memKiB = std::numeric_limits<std::int64_t>::max(); }},
             {"other memKiB", [](KeyslotFile& f) { f.kdf.memKiB = 16; }},
         }) {
        KeyslotFile damaged = file();
        c.damage(damaged);
        EXPECT_EQ(Keyslot::unwrap("hunter2", damaged), std::nullopt) << c.what;
        // Rewrapping has to open the old keyslot first, so the same damage stops it, even though
        // the new password and the cost setting are fine.
        EXPECT_EQ(Keyslot::rewrap("hunter2", "new", damaged, 0, true), std::nullopt) << c.what;
    }
}

TEST_F(KeyslotTest, UnreadMembersDoNotMatter) {
    KeyslotFile changed = file();
    // Unwrapping reads only the salt, the cost, the nonce and the wrapped key. A caller that cares
    // about the version or the algorithm names has to check them itself.
    changed.version = 2;
    changed.kdf.algo = "scrypt";
    changed.kdf.parallelism = 4;
    changed.wrap.algo = "aes-gcm";
    changed.createdAt = "";
    const auto key = Keyslot::unwrap("hunter2", changed);
    ASSERT_TRUE(key);
    EXPECT_TRUE(*key == masterKey());
}

TEST(KeyslotCreateTest, CalibrationDecidesTheCostAndTheArgumentIsIgnored) {
    // Only calibration is replaced below. Derivation and sealing keep their defaults, which is why
    // the ordinary unwrap can open the result.
    Keyslot::detail::Primitives primitives;
    double askedTarget = 0;
    primitives.calibrate = [&](double targetMs) {
        askedTarget = targetMs;
        // Differs from the 65536 passed in, so the test can tell which of the two was used.
        return std::int64_t{16};
    };
    const NewKeyslot created = Keyslot::detail::createWith(primitives, "pw", 65536, true, createdAt);
    EXPECT_EQ(askedTarget, 250.0);
    EXPECT_EQ(created.file.kdf.memKiB, 16);
    EXPECT_TRUE(*Keyslot::unwrap("pw", created.file) == created.masterKey);
}

// The on-disk format checked against libsodium called directly, not through
// the module's own derivation, Base64 or sealing code.
namespace raw {

Bytes base64(const std::string& text) {
    // Decoded data is never longer than its Base64 text, so this is room enough. The buffer is cut
    // to the real length afterwards.
    Bytes out(text.size());
    std::size_t length = 0;
    // No characters are set to be ignored and no end pointer is given, so a line break or anything
    // left over after the data makes the call fail.
    EXPECT_EQ(sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(length);
    return out;
}

std::string base64(const Bytes& bytes) {
    // The length libsodium reports includes a terminating zero, which is removed below: 16 bytes
    // need 25 characters here and leave a string of 24.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

Bytes wrappingKey(const std::string& password, const Bytes& salt, unsigned long long ops, std::size_t memKiB) {
    Bytes key(32);
    // libsodium takes the memory limit in bytes, hence the factor 1024. It reads a fixed 16 bytes
    // of salt through the pointer, so the caller must supply that many.
    EXPECT_EQ(crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(), ops, memKiB * 1024,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    return key;
}

// A keyslot sealed by libsodium directly at the given cost.
KeyslotFile keyslot(const std::string& password, const Bytes& masterKey, unsigned long long ops, std::size_t memKiB) {
    const Bytes salt{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Bytes nonce(24, 0x42);
    const Bytes key = wrappingKey(password, salt, ops, memKiB);
    Bytes sealed(masterKey.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // No associated data goes into the seal. The module must do the same, or neither side could
    // open the other's keyslots.
    EXPECT_EQ(crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), nullptr, masterKey.data(), masterKey.size(),
                                                         nullptr, 0, nullptr, nonce.data(), key.data()),
              0);
    // Memory comes before iterations in KdfParams, the reverse of this function's parameters. Both
    // are 64-bit integers there, so a swap would compile.
    return KeyslotFile{1,
                       KdfParams{"argon2id", static_cast<std::int64_t>(memKiB), static_cast<std::int64_t>(ops), 1,
                                 base64(salt)},
                       WrapParams{"xchacha20-poly1305", base64(nonce)}, base64(sealed), "2024-05-01T09:30:00Z"};
}

}  // namespace raw

// One umlaut is a single code point and the other is a letter with a combining mark. Either
// Unicode normal form would change the bytes and so the derived key.
const std::string unicodePassword = "p\xC3\xA4sswo\xCC\x88rd \xF0\x9F\x94\x91";  // unnormalised on purpose

TEST(KeyslotFormatTest, CreatedKeyslotOpensWithRawLibsodium) {
    const NewKeyslot created = Keyslot::create(unicodePassword, testMemKiB, false, createdAt);
    // The 3 is written out here instead of read from the file, so a change of the iteration count
    // used for new keyslots fails this test.
    const Bytes key = raw::wrappingKey(unicodePassword, raw::base64(created.file.kdf.salt), 3, testMemKiB);
    const Bytes nonce = raw::base64(created.file.wrap.nonce);
    const Bytes sealed = raw::base64(created.file.wrappedMasterKey);
    // Asserted before decrypting because the call reads a fixed number of nonce bytes through a
    // bare pointer.
    ASSERT_EQ(nonce.size(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    ASSERT_EQ(sealed.size(), 48u);

    // 48 sealed bytes minus the 16-byte tag leave exactly 32.
    Bytes opened(32);
    unsigned long long openedLength = 0;
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(opened.data(), &openedLength, nullptr, sealed.data(),
                                                         sealed.size(), nullptr, 0, nonce.data(), key.data()),
              0);
    EXPECT_EQ(openedLength, 32u);
    EXPECT_EQ(opened, created.masterKey.bytes());
}

TEST(KeyslotFormatTest, RawLibsodiumKeyslotUnwrapsAtTheRealCost) {
    const Bytes masterKey(32, 0x07);
    // The opposite direction: libsodium seals and the module opens, at 64 MiB and 3 iterations.
    // This makes it much slower than the tests at 8 KiB.
    const auto unwrapped = Keyslot::unwrap(unicodePassword, raw::keyslot(unicodePassword, masterKey, 3, 65536));
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(unwrapped->bytes(), masterKey);
}

TEST(KeyslotFormatTest, IterationsBeyondTheReadableBoundsAreRefusedEvenWhenTheySealedTheKey) {
    const Bytes masterKey(32, 0x09);
    EXPECT_TRUE(Keyslot::unwrap("pw", raw::keyslot("pw", masterKey, 16, testMemKiB)));
    EXPECT_TRUE(Keyslot::unwrap("pw", raw::keyslot("pw", masterKey, 1, testMemKiB)));
    // Password, key and tag are all correct here, so only the bounds check can refuse it. The two
    // lines above show that both ends of the range, 16 and 1, still open.
    EXPECT_EQ(Keyslot::unwrap("pw", raw::keyslot("pw", masterKey, 17, testMemKiB)), std::nullopt);
}

TEST(KeyslotCreateDeathTest, FailuresDuringCreationStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Creation returns a keyslot and not an optional, so it ends the process where rewrapping
    // would answer nothing. A cost of 0 is below the derivation's minimum.
    EXPECT_DEATH(Keyslot::create("pw", 0, false, createdAt), "KDF failed during keyslot creation");
    EXPECT_DEATH(Keyslot::create("pw", Kdf::maxStoredMemKiB + 1, false, createdAt),
                 "KDF failed during keyslot creation");

    Keyslot::detail::Primitives failingDerive;
    // The cost passed is valid this time, so the failure comes from the derivation step alone.
    failingDerive.derive = [](ByteView, ByteView, std::int64_t, std::int64_t, std::int64_t) {
        return std::optional<SecureBytes>();
    };
    EXPECT_DEATH(Keyslot::detail::createWith(failingDerive, "pw", testMemKiB, false, createdAt),
                 "KDF failed during keyslot creation");

    Keyslot::detail::Primitives failingSeal;
    // Derivation stays real, so creation gets as far as wrapping the key and stops with the other
    // message.
    failingSeal.seal = [](ByteView, const SecureBytes&) { return std::optional<Crypto::Sealed>(); };
    EXPECT_DEATH(Keyslot::detail::createWith(failingSeal, "pw", testMemKiB, false, createdAt),
                 "master key wrap failed during keyslot creation");
}

}  // namespace
}  // namespace orrindel
