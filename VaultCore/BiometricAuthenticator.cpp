/*
 * Reports failure by calling the completion before evaluate returns.
 */
#include <VaultCore/BiometricAuthenticator.hpp>

namespace orrindel {

void UnavailableBiometricAuthenticator::evaluate(std::string, Completion completion) { completion(std::nullopt); }

}  // namespace orrindel
