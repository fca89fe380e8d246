#pragma once

#include <VaultCore/MasterKeyStore.hpp>

#include <string>

namespace orrindel {

// The master key as one item of the session's Secret Service (through
// libsecret), in its default collection (the login keyring), found by the
// string attribute "service". The key goes over the bus inside the service's
// session and is copied straight between guarded buffers of this process and
// of libsecret.
//
// Every call blocks on the session bus, and reading or removing a locked item
// makes the secret store ask for the keyring password: never call them on the
// GUI thread.
class SecretServiceMasterKeyStore final : public MasterKeyStore {
public:
    // service: the item's "service" attribute, e.g. "app.tamberlay.orrindel.masterkey".
    explicit SecretServiceMasterKeyStore(std::string service);

    const std::string& service() const noexcept { return service_; }

    // Removes any item first; a failure there throws and stores nothing.
    void store(const SecureBytes& masterKey) override;
    // Unlocks a locked item first (the store may prompt); a dismissed prompt
    // throws unexpectedStatus(KeychainStatus::userCanceled).
    std::optional<SecureBytes> load(const BiometricToken& passedCheck) override;
    // Removes every item with the service attribute, unlocking locked ones
    // first; an item left locked throws rather than being reported removed.
    void remove() override;
    // Searches without unlocking: an item of a locked keyring counts.
    bool exists() noexcept override;

private:
    std::string service_;
};

}  // namespace orrindel
