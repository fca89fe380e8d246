#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orrindel {

// Proof that a biometric check has just passed. Only an authenticator can make
// one, so code that needs a fresh check (reading the master key's second copy)
// takes a token and cannot be reached without one.
class BiometricToken final {
public:
    BiometricToken(BiometricToken&&) noexcept = default;
    BiometricToken& operator=(BiometricToken&&) noexcept = default;
    BiometricToken(const BiometricToken&) = delete;
    BiometricToken& operator=(const BiometricToken&) = delete;

private:
    friend class BiometricAuthenticator;
    BiometricToken() = default;
};

// A fingerprint (or other biometric) check of the person at the computer.
class BiometricAuthenticator {
public:
    // Receives the token on success and nothing on failure or cancellation.
    // Called exactly once, on a thread of the backend's choosing and possibly
    // before evaluate returns: callers re-post to their own thread.
    using Completion = std::function<void(std::optional<BiometricToken>)>;

    virtual ~BiometricAuthenticator() = default;

    // Whether a check could run now (hardware present, a finger enrolled).
    virtual bool canEvaluate() const = 0;

    // Starts a check; reason is shown to the user by the backend's prompt.
    virtual void evaluate(std::string reason, Completion completion) = 0;

protected:
    // For backends, once their check has passed.
    static BiometricToken passedToken() { return BiometricToken(); }
};

// The backend of a computer without biometric support: it never can evaluate
// and every evaluation fails at once.
class UnavailableBiometricAuthenticator final : public BiometricAuthenticator {
public:
    bool canEvaluate() const override { return false; }
    void evaluate(std::string reason, Completion completion) override;
};

}  // namespace orrindel
