/*
 * Checks the error type thrown by key stores, the in-memory and null stores, and two biometric
 * authenticators, without using a real keyring. Loading takes a biometric token, so a test either
 * gets one straight from the fake authenticator or receives it in an evaluate callback and passes
 * it on to load. A missing key comes back as an empty optional, while a failure is a thrown
 * KeychainError, and the tests keep these two outcomes apart.
 */
#include <VaultCore/InMemoryMasterKeyStore.hpp>
#include <VaultCore/MasterKeyStore.hpp>
#include <VaultCore/NullMasterKeyStore.hpp>

#include <tests/VaultCore/FakeBiometricAuthenticator.hpp>

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>

namespace orrindel {
namespace {

using test::FakeBiometricAuthenticator;

// Fills 32 bytes with consecutive values: a start of 1 gives 1 to 32, a start of 50 gives 50 to
// 81. Keys with different starts differ in each byte, so a comparison tells which of them was
// stored.
SecureBytes keyStartingAt(std::uint8_t first) {
    Bytes bytes(32);
    std::iota(bytes.begin(), bytes.end(), first);
    return SecureBytes(bytes);
}

TEST(KeychainErrorTest, TextFormIsTheCaseNameWithItsStatus) {
    EXPECT_STREQ(KeychainError::unexpectedStatus(-25300).what(), "unexpectedStatus(-25300)");
    EXPECT_STREQ(KeychainError::unexpectedStatus(0).what(), "unexpectedStatus(0)");
    EXPECT_STREQ(KeychainError::accessControlCreationFailed().what(), "accessControlCreationFailed");
    EXPECT_STREQ(KeychainError::unexpectedStatus(KeychainStatus::notAvailable).what(), "unexpectedStatus(-25291)");
}

TEST(KeychainErrorTest, EqualWhenCaseAndStatusAreEqual) {
    EXPECT_EQ(KeychainError::unexpectedStatus(-128), KeychainError::unexpectedStatus(-128));
    EXPECT_NE(KeychainError::unexpectedStatus(-128), KeychainError::unexpectedStatus(-25293));
    // A status of 0 must not be mistaken for the case that prints no status at all.
    EXPECT_NE(KeychainError::unexpectedStatus(0), KeychainError::accessControlCreationFailed());
    EXPECT_EQ(KeychainError::accessControlCreationFailed(), KeychainError::accessControlCreationFailed());
}

TEST(InMemoryMasterKeyStoreTest, KeepsTheLastKeyUntilRemoved) {
    InMemoryMasterKeyStore store;
    const auto token = FakeBiometricAuthenticator::token();
    EXPECT_FALSE(store.exists());
    EXPECT_FALSE(store.load(token));
    store.remove();  // nothing stored: no error

    store.store(keyStartingAt(1));
    // Stored without a remove in between, so this must replace the first key rather than be
    // refused or ignored.
    store.store(keyStartingAt(50));
    EXPECT_TRUE(store.exists());
    const auto loaded = store.load(token);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, keyStartingAt(50));

    store.remove();
    EXPECT_FALSE(store.exists());
    EXPECT_FALSE(store.load(token));
}

TEST(InMemoryMasterKeyStoreTest, ASetFailureIsThrownUntilCleared) {
    InMemoryMasterKeyStore store;
    store.store(keyStartingAt(1));
    store.failWith(KeychainError::unexpectedStatus(KeychainStatus::userCanceled));
    const auto token = FakeBiometricAuthenticator::token();
    EXPECT_THROW(store.store(keyStartingAt(9)), KeychainError);
    EXPECT_THROW(store.load(token), KeychainError);
    EXPECT_THROW(store.remove(), KeychainError);
    // Unlike the three calls above, exists does not throw while a failure is set, and it still
    // sees the key stored before.
    EXPECT_TRUE(store.exists());

    store.failWith(std::nullopt);
    // Getting the first key back shows that the refused store did not overwrite it and the refused
    // remove did not delete it.
    EXPECT_EQ(*store.load(token), keyStartingAt(1));
}

TEST(NullMasterKeyStoreTest, StoresNothingAndSaysWhy) {
    NullMasterKeyStore store;
    try {
        store.store(keyStartingAt(1));
        FAIL() << "store succeeded without a secret store";
    } catch (const KeychainError& error) {
        // The caught error is compared by value, which EXPECT_THROW could not do, as that checks
        // the type alone.
        EXPECT_EQ(error, KeychainError::unexpectedStatus(KeychainStatus::notAvailable));
    }
    EXPECT_FALSE(store.exists());
    EXPECT_FALSE(store.load(FakeBiometricAuthenticator::token()));
    EXPECT_NO_THROW(store.remove());
}

TEST(BiometricAuthenticatorTest, TheDefaultBackendCannotEvaluateAndFailsAtOnce) {
    UnavailableBiometricAuthenticator authenticator;
    EXPECT_FALSE(authenticator.canEvaluate());
    int calls = 0;
    authenticator.evaluate("Unlock your Orrindel vault", [&](std::optional<BiometricToken> token) {
        ++calls;
        EXPECT_FALSE(token);
    });
    // Checked straight after evaluate returns, with no event loop run in between, so the callback
    // must have been called synchronously and exactly once.
    EXPECT_EQ(calls, 1);
}

TEST(BiometricAuthenticatorTest, APassedCheckUnlocksTheStoredKey) {
    FakeBiometricAuthenticator authenticator;
    InMemoryMasterKeyStore store;
    store.store(keyStartingAt(7));

    std::optional<SecureBytes> unlocked;
    int failures = 0;
    const auto unlock = [&](std::optional<BiometricToken> token) {
        if (token) {
            unlocked = store.load(*token);
        } else {
            ++failures;
        }
    };
    authenticator.evaluate("Unlock your Orrindel vault", unlock);
    // Two requests are now waiting, and each answer settles one: the refusal raises failures to 1
    // and loads nothing, then the pass hands over a token and the key is loaded.
    authenticator.evaluate("Unlock your Orrindel vault", unlock);
    authenticator.answer(false);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(unlocked);
    authenticator.answer(true);
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(*unlocked, keyStartingAt(7));
    EXPECT_EQ(authenticator.reasons.size(), 2u);
}

}  // namespace
}  // namespace orrindel
