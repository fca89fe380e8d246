/*
 * Refuses every store with notAvailable, leaving the key it was given unread.
 */
#include <VaultCore/NullMasterKeyStore.hpp>

namespace orrindel {

void NullMasterKeyStore::store(const SecureBytes&) {
    throw KeychainError::unexpectedStatus(KeychainStatus::notAvailable);
}

}  // namespace orrindel
