/*
 * Keeps the master key as a Secret Service item, reached through blocking libsecret calls.
 * Loading, removing and probing each connect and search by the service attribute; storing removes
 * what is there, then writes under the same schema and attribute, which is how later searches find
 * the item. Failed calls become KeychainError statuses, and small holders release the GLib objects
 * when an exception cuts an operation short.
 */
#include <VaultCore/SecretServiceMasterKeyStore.hpp>

#include <libsecret/secret.h>

#include <memory>
#include <utility>
#include <vector>

namespace orrindel {

namespace {

// Items are matched on the service attribute alone, whatever schema name
// they were stored under.
const SecretSchema& masterKeySchema() {
    // Built once, on first use. Value-initialisation leaves the remaining attribute names null,
    // and a null name ends the list for libsecret.
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "app.tamberlay.orrindel.MasterKey";
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0].name = "service";
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return schema;
}

// error must not be null, as its domain is read directly. For example, a D-Bus access denial
// becomes authFailed (-25293), a bus name without an owner notAvailable (-25291), and anything
// unlisted internalComponent (-2070).
std::int32_t statusFor(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return KeychainStatus::userCanceled;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return KeychainStatus::interactionNotAllowed;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) return KeychainStatus::itemNotFound;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
                return KeychainStatus::authFailed;
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY:
                return KeychainStatus::notAvailable;
            default:
                break;
        }
    }
    return KeychainStatus::internalComponent;
}

// The out-parameter of one libsecret call.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (error_ != nullptr) g_error_free(error_);
    }

    // Hand this to one call only: GLib expects the location to hold null when it sets an error.
    GError** out() noexcept { return &error_; }
    bool failed() const noexcept { return error_ != nullptr; }
    std::int32_t status() const { return statusFor(error_); }
    [[noreturn]] void raise() const { throw KeychainError::unexpectedStatus(status()); }

private:
    GError* error_ = nullptr;
};

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
using ServiceRef = std::unique_ptr<SecretService, ObjectUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};

// The items one search found; owns them.
class ItemList {
public:
    explicit ItemList(GList* items) : items_(items) {}
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    // Frees the nodes and drops the reference held on each item, so a SecretItem borrowed from the
    // list must not outlive it.
    ~ItemList() { g_list_free_full(items_, g_object_unref); }

    bool empty() const noexcept { return items_ == nullptr; }
    GList* list() const noexcept { return items_; }
    SecretItem* first() const noexcept { return SECRET_ITEM(items_->data); }

private:
    GList* items_;
};

// A session without a bus, or a bus that cannot be reached, has no secret store.
ServiceRef connectToService() {
    ErrorSlot error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out());
    if (service == nullptr) throw KeychainError::unexpectedStatus(KeychainStatus::notAvailable);
    return ServiceRef(service);
}

// Neither unlocks nor loads secrets, so it never prompts; locked items are
// listed too.
ItemList searchItems(SecretService* service, const std::string& serviceName, SecretSearchFlags flags) {
    // The table has no destructors for keys or values: it borrows the literal and serviceName's
    // buffer, which both outlive the synchronous search.
    std::unique_ptr<GHashTable, HashTableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(serviceName.c_str()));
    ErrorSlot error;
    GList* items = secret_service_search_sync(service, &masterKeySchema(), attributes.get(), flags, nullptr,
                                              error.out());
    if (error.failed()) error.raise();
    // Constructed directly in the caller by guaranteed elision; ItemList can be neither copied nor
    // moved.
    return ItemList(items);
}

// The store answers an unlock whose prompt was dismissed (or could not be
// shown) with fewer unlocked objects and no error.
void unlockItems(SecretService* service, const std::vector<SecretItem*>& items) {
    if (items.empty()) return;
    GList* list = nullptr;
    for (SecretItem* item : items) list = g_list_prepend(list, item);
    ErrorSlot error;
    const gint unlocked = secret_service_unlock_sync(service, list, nullptr, nullptr, error.out());
    // Frees the nodes alone; the items still belong to the caller's ItemList.
    g_list_free(list);
    if (error.failed()) error.raise();
    // The negative test comes first because -1 cast to size_t would be huge and count as enough.
    // With three locked items and two unlocked, 2 < 3 throws userCanceled.
    if (unlocked < 0 || static_cast<std::size_t>(unlocked) < items.size()) {
        throw KeychainError::unexpectedStatus(KeychainStatus::userCanceled);
    }
}

// Throws for a failed call; itemNotFound is handed back to the caller, for
// whom a vanished item may be no error.
bool succeeded(gboolean result, const ErrorSlot& error) {
    if (result) return true;
    // Settled before status() is asked, which would otherwise dereference a null error.
    if (!error.failed()) throw KeychainError::unexpectedStatus(KeychainStatus::internalComponent);
    if (error.status() != KeychainStatus::itemNotFound) error.raise();
    return false;
}

}  // namespace

SecretServiceMasterKeyStore::SecretServiceMasterKeyStore(std::string service) : service_(std::move(service)) {}

void SecretServiceMasterKeyStore::store(const SecureBytes& masterKey) {
    // Also clears duplicates and matches in other collections, which a write to the default
    // collection would not replace.
    remove();
    // secret_value_new copies into libsecret's own locked memory.
    SecretValue* value = masterKey.withUnsafeBytes([](ByteView key) {
        return secret_value_new(reinterpret_cast<const gchar*>(key.data()), static_cast<gssize>(key.size()),
                                "application/octet-stream");
    });
    ErrorSlot error;
    // service_ is passed twice, as the item's label and as the attribute that searches match. The
    // last nullptr ends the variadic attribute list.
    const gboolean stored =
        secret_password_store_binary_sync(&masterKeySchema(), SECRET_COLLECTION_DEFAULT, service_.c_str(), value,
                                          nullptr, error.out(), "service", service_.c_str(), nullptr);
    // Released before the checks below can throw, since no holder owns this reference.
    secret_value_unref(value);
    if (error.failed()) error.raise();
    if (!stored) throw KeychainError::unexpectedStatus(KeychainStatus::internalComponent);
}

std::optional<SecureBytes> SecretServiceMasterKeyStore::load(const BiometricToken&) {
    const ServiceRef service = connectToService();
    const ItemList items = searchItems(service.get(), service_, SECRET_SEARCH_NONE);
    if (items.empty()) return std::nullopt;
    SecretItem* item = items.first();
    // libsecret will not load the secret of a locked item, so unlocking has to come first.
    if (secret_item_get_locked(item)) unlockItems(service.get(), {item});
    ErrorSlot error;
    // A failure for a missing item means it was removed since the search.
    if (!succeeded(secret_item_load_secret_sync(item, nullptr, error.out()), error)) return std::nullopt;
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied before the unref, because bytes points into memory owned by value.
    SecureBytes key(ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length));
    secret_value_unref(value);
    return key;
}

void SecretServiceMasterKeyStore::remove() {
    const ServiceRef service = connectToService();
    // Without SECRET_SEARCH_ALL libsecret returns a single match, and any duplicates would
    // survive.
    const ItemList items = searchItems(service.get(), service_, SECRET_SEARCH_ALL);
    // Locked items are collected and unlocked in one request before the first deletion, so a
    // dismissed prompt throws with nothing deleted. A deletion that fails later can still leave
    // earlier items gone.
    std::vector<SecretItem*> locked;
    for (GList* node = items.list(); node != nullptr; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data))) locked.push_back(SECRET_ITEM(node->data));
    }
    unlockItems(service.get(), locked);
    for (GList* node = items.list(); node != nullptr; node = node->next) {
        ErrorSlot error;
        // error is bound by reference, so succeeded sees what the call wrote whatever the order of
        // argument evaluation. Its false result is dropped: an item already gone needs no removal.
        succeeded(secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, error.out()), error);
    }
}

bool SecretServiceMasterKeyStore::exists() noexcept {
    // An exception leaving a noexcept function would end the process. False therefore means either
    // no item or no answer from the store.
    try {
        const ServiceRef service = connectToService();
        return !searchItems(service.get(), service_, SECRET_SEARCH_NONE).empty();
    } catch (...) {
        return false;
    }
}

}  // namespace orrindel
