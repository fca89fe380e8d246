/*
 * Assembles the platform layers an AppModel works through, creating new layer objects on each
 * call.
 */
#include <app/shell/DesktopServices.hpp>

#include <app/platform/AutoBackupRunner.hpp>
#include <app/platform/DBusScreenLockMonitor.hpp>

#include <VaultCore/SecretServiceMasterKeyStore.hpp>

namespace orrindel {

AppModel::Services desktopServices() {
    // Designated initialisers must follow the member order of Services. accountEnvironment is left
    // out and stays null, and the empty newVaultCost keeps calibrate true.
    return AppModel::Services{
        .keychain = std::make_shared<SecretServiceMasterKeyStore>(masterKeyServiceName),
        .biometrics = std::make_shared<UnavailableBiometricAuthenticator>(),
        .preferences = std::make_shared<Preferences>(),
        .clock = std::make_shared<BootIdleClock>(),
        .screenLock = std::make_shared<DBusScreenLockMonitor>(),
        .backup = std::make_shared<AutoBackupRunner>(),
        .background = std::make_shared<ThreadBackgroundQueue>(),
        .newVaultCost = {},
    };
}

}  // namespace orrindel
