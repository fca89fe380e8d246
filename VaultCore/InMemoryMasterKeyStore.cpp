/*
 * Keeps one optional key and one optional failure under a single mutex; store, load and remove
 * check the failure before touching the key, so a failing call leaves it unchanged.
 */
#include <VaultCore/InMemoryMasterKeyStore.hpp>

namespace orrindel {

void InMemoryMasterKeyStore::store(const SecureBytes& masterKey) {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    key_.emplace(ByteView(masterKey.ptr(), masterKey.count()));
}

std::optional<SecureBytes> InMemoryMasterKeyStore::load(const BiometricToken&) {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    if (!key_) return std::nullopt;
    // A separate copy, so the caller's key outlives a later remove or store.
    return SecureBytes(ByteView(key_->ptr(), key_->count()));
}

void InMemoryMasterKeyStore::remove() {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    key_.reset();
}

bool InMemoryMasterKeyStore::exists() noexcept {
    std::lock_guard lock(mutex_);
    return key_.has_value();
}

void InMemoryMasterKeyStore::failWith(std::optional<KeychainError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

// Callers must already hold mutex_.
void InMemoryMasterKeyStore::throwIfFailing() const {
    if (failure_) throw *failure_;
}

}  // namespace orrindel
