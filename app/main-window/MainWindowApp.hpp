#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace orrindel {

class BiometricAuthenticator;
class Preferences;

// What a main window asks of the application's vault model, handed in by the
// shell that owns the model; everything here outlives the window.
struct MainWindowApp {
    // Calls slot after each change, for as long as receiver lives.
    using Notice = std::function<void(QObject& receiver, std::function<void()> slot)>;

    std::shared_ptr<Preferences> preferences;
    BiometricAuthenticator& biometrics;
    std::filesystem::path backupsDirectory;
    std::function<void()> lock;
    std::function<std::optional<int>()> secondsUntilAutoLock;
    // The fingerprint and master-password sheet, made over parent.
    std::function<QDialog*(QWidget* parent)> securitySheet;
    Notice fingerprintUnlockChanged;
    Notice secondsUntilAutoLockChanged;
    Notice exportRequested;
};

}  // namespace orrindel
