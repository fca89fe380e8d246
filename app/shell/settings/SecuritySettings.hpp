/*
 * Declares a settings page with three separate parts, each made of input fields, a button and
 * status text. The public actions do the same work as the buttons, and their results appear in the
 * status labels once the model calls back. The accessors return the page's own child widgets,
 * which callers may use but must not delete. Two flags carry state from one call to the next: one
 * for the running password change, one for the last seen phase.
 */
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orrindel {

class AppModel;
class RevealableSecureField;
class ThemeManager;

// The master-password change, fingerprint unlock and the vault reset. Works on
// the vault files and the stored key directly, in every phase. Master
// passwords typed here are cleared and masked again when the vault locks and
// on reset.
class SecuritySettings final : public QWidget {
    Q_OBJECT
public:
    // Both references are kept, so app and theme have to outlive the page.
    SecuritySettings(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

    RevealableSecureField* currentPasswordField() const noexcept { return oldPass_; }
    RevealableSecureField* newPasswordField() const noexcept { return newPass_; }
    RevealableSecureField* confirmPasswordField() const noexcept { return confirmPass_; }
    QPushButton* changePasswordButton() const noexcept { return change_; }
    QLabel* passwordStatus() const noexcept { return pwStatus_; }

    QLabel* fingerprintUnavailableText() const noexcept { return unavailable_; }
    QWidget* fingerprintEnabledFace() const noexcept { return enabledFace_; }
    QWidget* fingerprintEnrolFace() const noexcept { return enrolFace_; }
    QPushButton* removeFingerprintButton() const noexcept { return removeFingerprint_; }
    RevealableSecureField* enrolPasswordField() const noexcept { return enrollPass_; }
    QPushButton* enableFingerprintButton() const noexcept { return enableFingerprint_; }
    QLabel* fingerprintStatus() const noexcept { return touchStatus_; }
    QLabel* fingerprintRemovalStatus() const noexcept { return removeStatus_; }

    QLineEdit* resetConfirmField() const noexcept { return resetConfirm_; }
    QPushButton* resetButton() const noexcept { return reset_; }
    QLabel* resetStatus() const noexcept { return resetStatus_; }

    // Works on the current field texts and returns before the result is known if the model was
    // asked.
    void changePassword();
    void enableFingerprint();
    void removeFingerprint();
    void resetVault();
    // Chooses the fingerprint section's face from the reader and the stored flag.
    void refreshFingerprint();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A null message hides the line; success chooses between the palette's connected and danger
    // colours.
    void setPasswordStatus(const std::optional<QString>& message, bool success);
    void setStatus(QLabel* label, const std::optional<QString>& message);
    void refreshChangeButton();
    void forgetPasswords();
    // Compares the new phase with wasUnlocked_ and then updates it, so it has to run on every
    // phaseChanged.
    void handlePhaseChange();

    AppModel& app_;
    ThemeManager& theme_;
    // Initialised from the phase at construction, so a page created while unlocked notices the
    // very first lock.
    bool wasUnlocked_;
    // True from the call to the model until its callback, and keeps the change button disabled
    // meanwhile.
    bool changing_ = false;

    RevealableSecureField* oldPass_;
    RevealableSecureField* newPass_;
    RevealableSecureField* confirmPass_;
    QLabel* pwStatus_;
    QPushButton* change_;

    QLabel* unavailable_;
    // This and enrolFace_ are set in the constructor's body, not in its initialiser list.
    QWidget* enabledFace_;
    QPushButton* removeFingerprint_;
    QLabel* removeStatus_;
    QWidget* enrolFace_;
    RevealableSecureField* enrollPass_;
    QLabel* touchStatus_;
    QPushButton* enableFingerprint_;

    QLineEdit* resetConfirm_;
    QPushButton* reset_;
    QLabel* resetStatus_;
};

}  // namespace orrindel
