#pragma once

#include <VaultCore/BiometricAuthenticator.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace orrindel {

// Statuses carried by KeychainError::unexpectedStatus. A secret-store failure
// carries the number of its keychain equivalent, so texts and handling are the
// same whichever store backs the master key.
namespace KeychainStatus {
inline constexpr std::int32_t userCanceled = -128;           // a prompt was dismissed
inline constexpr std::int32_t authFailed = -25293;           // the store refused the caller
inline constexpr std::int32_t notAvailable = -25291;         // no secret store on this session
inline constexpr std::int32_t itemNotFound = -25300;         // the item is gone
inline constexpr std::int32_t interactionNotAllowed = -25308;  // the item is locked and cannot be unlocked now
inline constexpr std::int32_t internalComponent = -2070;     // any other failure of the store or its bus
}  // namespace KeychainStatus

// The master-key store's error. Its text form (what()) is the case name,
// followed by the status in parentheses for unexpectedStatus, e.g.
// "unexpectedStatus(-25291)"; the application shows it when enrolment fails.
class KeychainError final : public std::exception {
public:
    enum class Kind { unexpectedStatus, accessControlCreationFailed };

    static KeychainError unexpectedStatus(std::int32_t status);
    static KeychainError accessControlCreationFailed();

    Kind kind() const noexcept { return kind_; }
    // The status of unexpectedStatus; 0 for the other case.
    std::int32_t status() const noexcept { return status_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const KeychainError& a, const KeychainError& b) noexcept {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    KeychainError(Kind kind, std::int32_t status, std::string text);

    Kind kind_;
    std::int32_t status_;
    std::string text_;
};

// The second copy of the master key, released for biometric unlock. Every
// operation may block (on the session bus, or on a prompt of the secret
// store): never call them on the GUI thread.
class MasterKeyStore {
public:
    virtual ~MasterKeyStore() = default;

    // Replaces any stored key. Throws KeychainError; after a failure no key
    // is stored.
    virtual void store(const SecureBytes& masterKey) = 0;

    // The stored key, or nothing when none is stored. Takes the token of the
    // biometric check that has just passed. Throws KeychainError.
    virtual std::optional<SecureBytes> load(const BiometricToken& passedCheck) = 0;

    // Removes the stored key; removing an absent key is no error. Throws
    // KeychainError.
    virtual void remove() = 0;

    // Whether a key is stored, also when it cannot be read without unlocking.
    // Never prompts and never throws: any failure answers false.
    virtual bool exists() noexcept = 0;
};

}  // namespace orrindel
