#pragma once

#include <VaultCore/MasterKeyStore.hpp>

namespace orrindel {

// The store of a session without a secret store: nothing is ever stored, and
// storing fails with unexpectedStatus(KeychainStatus::notAvailable).
class NullMasterKeyStore final : public MasterKeyStore {
public:
    void store(const SecureBytes& masterKey) override;
    std::optional<SecureBytes> load(const BiometricToken&) override { return std::nullopt; }
    void remove() override {}
    bool exists() noexcept override { return false; }
};

}  // namespace orrindel
