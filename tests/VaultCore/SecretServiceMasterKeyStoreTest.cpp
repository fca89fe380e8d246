// Runs against a real gnome-keyring on a private session bus; see
// with-private-keyring.sh and the tests registered in CMakeLists.txt.

#include <VaultCore/SecretServiceMasterKeyStore.hpp>

#include <tests/VaultCore/FakeBiometricAuthenticator.hpp>
#include <tests/fixtures/RunProcess.hpp>

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace orrindel {
namespace {

using test::FakeBiometricAuthenticator;

// A key with NUL bytes at both ends and inside.
SecureBytes sampleKey(std::uint8_t seed) {
    // Index 0 and every third index after it are zero, the rest are seed + i: seed 1 gives 0, 2,
    // 3, 0, 5, 6 and so on. Index 31 is not a multiple of 3, so the last byte has to be cleared
    // separately. A store that treated the key as a C string would lose it at the first byte.
    Bytes bytes(32);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : seed + i);
    bytes.back() = 0;
    return SecureBytes(bytes);
}

// One service name per test, so the tests share the keyring without meeting.
std::string serviceForThisTest() {
    // Works only while a test is running, as googletest has no current test info otherwise.
    // Repeated calls within one test give the same name, so a suffix is added where a second
    // service is wanted.
    return std::string("app.tamberlay.orrindel.masterkey.") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Releases one GObject reference. unique_ptr does not call its deleter for a null pointer, so a
// failed lookup can be wrapped too.
struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// The caller owns the returned reference. On failure the result is null and a test failure has
// been recorded.
std::unique_ptr<SecretService, ObjectUnref> secretService() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        ADD_FAILURE() << "no Secret Service: " << (error != nullptr ? error->message : "?");
        g_clear_error(&error);
    }
    return std::unique_ptr<SecretService, ObjectUnref>(service);
}

struct ItemCensus {
    int items = 0;
    int locked = 0;
};

// Counts the items holding the service attribute, with freshly read lock
// states, by any schema.
ItemCensus census(const std::string& serviceName) {
    const auto service = secretService();
    // This table has no destroy functions, so it borrows both strings and frees neither;
    // serviceName outlives the search. The casts are there because the insert call takes non-const
    // pointers.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(serviceName.c_str()));
    GError* error = nullptr;
    // SECRET_SEARCH_ALL is needed because a search without it returns at most one match, which
    // would hide a duplicate. The unlock flag is left out so that counting does not itself unlock
    // the items being counted.
    GList* items = secret_service_search_sync(service.get(), nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        ADD_FAILURE() << "search failed: " << error->message;
        g_clear_error(&error);
    }
    ItemCensus result;
    for (GList* node = items; node != nullptr; node = node->next) {
        ++result.items;
        if (secret_item_get_locked(SECRET_ITEM(node->data))) ++result.locked;
    }
    // The search hands over both the list and a reference to each item, so both are released here.
    g_list_free_full(items, g_object_unref);
    return result;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, so
// the caller must confirm for itself that the item is locked.
void lockDefaultCollection() {
    const auto service = secretService();
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr,
                                         &error);
    ASSERT_NE(collection, nullptr) << (error != nullptr ? error->message : "no default collection");
    // The list only borrows the collection: freeing it releases the nodes, and the collection's
    // own reference is dropped separately. Both happen before the checks, which may return early.
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service.get(), objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    // The message is evaluated only if the check fails, so a null error is not dereferenced.
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(locked, 1);
}

// Runs the operation and returns the status of the KeychainError it throws. If nothing is thrown,
// a failure is recorded and 0 is returned; an exception of another type passes through to the
// test. The kind is checked with EXPECT, since ASSERT cannot be used in a function that returns a
// value.
std::int32_t statusThrownBy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.kind(), KeychainError::Kind::unexpectedStatus);
        return error.status();
    }
    ADD_FAILURE() << "no KeychainError was thrown";
    return 0;
}

TEST(SecretServiceMasterKeyStoreTest, StoringTwiceLeavesOneItemHoldingTheSecondKey) {
    SecretServiceMasterKeyStore store(serviceForThisTest());
    store.store(sampleKey(1));
    store.store(sampleKey(100));

    // A store that added an item instead of replacing it would give 2 here, even if load happened
    // to return the newer key.
    EXPECT_EQ(census(store.service()).items, 1);
    EXPECT_TRUE(store.exists());
    const auto loaded = store.load(FakeBiometricAuthenticator::token());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->count(), 32u);
    EXPECT_EQ(*loaded, sampleKey(100));
}

TEST(SecretServiceMasterKeyStoreTest, OtherProgramsFindTheItemByItsServiceAttribute) {
    SecretServiceMasterKeyStore store(serviceForThisTest());
    store.store(sampleKey(7));

    const auto lookup = fixtures::runProcess({"secret-tool", "lookup", "service", store.service()});
    ASSERT_EQ(lookup.exitCode, 0) << fixtures::describe(lookup);
    const Bytes expected = sampleKey(7).bytes();
    // The raw output is compared, so a key cut at its first NUL or stored in some text encoding
    // would fail.
    EXPECT_EQ(Bytes(lookup.out.begin(), lookup.out.end()), expected);
}

TEST(SecretServiceMasterKeyStoreTest, RemovingIsIdempotentAndLeavesNothingToLoad) {
    SecretServiceMasterKeyStore store(serviceForThisTest());
    const auto token = FakeBiometricAuthenticator::token();
    EXPECT_NO_THROW(store.remove());
    EXPECT_FALSE(store.exists());
    EXPECT_FALSE(store.load(token));

    store.store(sampleKey(3));
    // This name begins with the first store's full name, so a removal that matched by prefix would
    // delete the neighbour's key as well.
    SecretServiceMasterKeyStore neighbour(serviceForThisTest() + ".neighbour");
    neighbour.store(sampleKey(4));
    store.remove();
    EXPECT_NO_THROW(store.remove());
    EXPECT_FALSE(store.exists());
    EXPECT_FALSE(store.load(token));
    EXPECT_EQ(census(store.service()).items, 0);
    // Only items of its own service name are touched.
    EXPECT_TRUE(neighbour.exists());
    EXPECT_EQ(*neighbour.load(token), sampleKey(4));
}

// Leaves the login keyring locked: registered as a run of its own.
TEST(SecretServiceLockedKeyringTest, ExistsSeesALockedItemWithoutUnlockingIt) {
    SecretServiceMasterKeyStore store(serviceForThisTest());
    store.store(sampleKey(9));
    // The key has to be stored first, because storing into the locked keyring fails, as the last
    // check shows.
    lockDefaultCollection();
    // Fatal, since the checks below prove nothing unless the item really is locked.
    ASSERT_EQ(census(store.service()).locked, 1);

    EXPECT_TRUE(store.exists());
    EXPECT_EQ(census(store.service()).locked, 1) << "exists unlocked the keyring";
    EXPECT_FALSE(SecretServiceMasterKeyStore(serviceForThisTest() + ".absent").exists());

    // No display: the keyring's unlock prompt cannot be shown, which the
    // store reports like a dismissed prompt. Removal must not pretend to have
    // removed the locked item.
    const auto token = FakeBiometricAuthenticator::token();
    EXPECT_EQ(statusThrownBy([&] { store.load(token); }), KeychainStatus::userCanceled);
    EXPECT_EQ(statusThrownBy([&] { store.remove(); }), KeychainStatus::userCanceled);
    // The failed removal must leave the item in place; the count includes locked items.
    EXPECT_EQ(census(store.service()).items, 1);
    EXPECT_EQ(statusThrownBy([&] { store.store(sampleKey(10)); }), KeychainStatus::userCanceled);
}

// Run with a session-bus address that leads nowhere.
TEST(SecretServiceAbsentTest, WithoutASecretServiceNothingIsStoredAndExistsIsFalse) {
    SecretServiceMasterKeyStore store("app.tamberlay.orrindel.masterkey");
    const auto token = FakeBiometricAuthenticator::token();
    // With no service to ask, exists answers false instead of throwing, so false alone does not
    // tell a missing key from a missing service. The other three calls do, by throwing
    // notAvailable.
    EXPECT_FALSE(store.exists());
    EXPECT_EQ(statusThrownBy([&] { store.store(sampleKey(1)); }), KeychainStatus::notAvailable);
    EXPECT_EQ(statusThrownBy([&] { store.load(token); }), KeychainStatus::notAvailable);
    EXPECT_EQ(statusThrownBy([&] { store.remove(); }), KeychainStatus::notAvailable);
}

}  // namespace
}  // namespace orrindel
