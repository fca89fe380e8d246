/*
 * Builds the two kinds of store error, composing each what() text at construction so that what()
 * itself has nothing left to allocate.
 */
#include <VaultCore/MasterKeyStore.hpp>

#include <utility>

namespace orrindel {

KeychainError::KeychainError(Kind kind, std::int32_t status, std::string text)
    : kind_(kind), status_(status), text_(std::move(text)) {}

KeychainError KeychainError::unexpectedStatus(std::int32_t status) {
    return KeychainError(Kind::unexpectedStatus, status, "unexpectedStatus(" + std::to_string(status) + ")");
}

KeychainError KeychainError::accessControlCreationFailed() {
    return KeychainError(Kind::accessControlCreationFailed, 0, "accessControlCreationFailed");
}

}  // namespace orrindel
