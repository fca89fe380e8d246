#pragma once

#include <VaultCore/MasterKeyStore.hpp>

#include <mutex>
#include <optional>

namespace orrindel {

// A master-key store held in guarded memory of this process, for tests of the
// code that enrols and unlocks. A failure set with failWith is thrown by every
// store, load and remove until it is cleared.
class InMemoryMasterKeyStore final : public MasterKeyStore {
public:
    void store(const SecureBytes& masterKey) override;
    std::optional<SecureBytes> load(const BiometricToken& passedCheck) override;
    void remove() override;
    bool exists() noexcept override;

    void failWith(std::optional<KeychainError> failure);

private:
    void throwIfFailing() const;

    mutable std::mutex mutex_;
    std::optional<SecureBytes> key_;
    std::optional<KeychainError> failure_;
};

}  // namespace orrindel
