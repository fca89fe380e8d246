/*
 * Runs the master-password change, fingerprint enrolment and removal, and the vault reset, all
 * through AppModel calls that report back in a callback. Each action first clears its old status
 * line, then starts the call, and the callback turns the result into a new line or emptied fields.
 * Which fingerprint controls appear is worked out from the reader and the stored flag by
 * refreshFingerprint, not by the actions themselves. The model's phaseChanged and vaultReset
 * signals lead to forgetPasswords, so typed passwords do not outlast the unlocked phase or the
 * vault.
 */
#include <app/shell/settings/SecuritySettings.hpp>

#include <app/shell/AppModel.hpp>
#include <app/shell/settings/FingerprintRemoval.hpp>
#include <app/shell/settings/SettingsForm.hpp>
#include <app/ui/PasswordStrength.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orrindel {

namespace {

// The message in changePassword spells this number out, so the two have to change together.
constexpr int minimumPasswordLength = 8;

QLabel* statusLabel() {
    QLabel* label = styledLabel({}, QStringLiteral("danger"), QStringLiteral("caption"));
    label->setWordWrap(true);
    // Starts hidden, so an unused status line takes no room in the form until setStatus gives it a
    // message.
    label->hide();
    return label;
}

// Puts several widgets under one parent, so that a whole fingerprint face can be shown or hidden
// with a single call.
QWidget* columnOf(std::initializer_list<QWidget*> items) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items) layout->addWidget(item);
    return column;
}

}  // namespace

SecuritySettings::SecuritySettings(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      app_(app),
      theme_(theme),
      wasUnlocked_(app.phase().kind() == AppModel::Phase::Kind::unlocked),
      oldPass_(new RevealableSecureField(QStringLiteral("Current password"), theme)),
      newPass_(new RevealableSecureField(QStringLiteral("New password"), theme)),
      confirmPass_(new RevealableSecureField(QStringLiteral("Confirm new password"), theme)),
      pwStatus_(statusLabel()),
      change_(new QPushButton(QStringLiteral("Change Password"))),
      unavailable_(styledLabel(QStringLiteral("Fingerprint unlock isn't available on this computer."),
                               QStringLiteral("secondary"), QStringLiteral("caption"))),
      removeFingerprint_(new QPushButton(QStringLiteral("Remove Fingerprint Unlock"))),
      removeStatus_(statusLabel()),
      enrollPass_(new RevealableSecureField(QStringLiteral("Master password"), theme)),
      touchStatus_(statusLabel()),
      enableFingerprint_(new QPushButton(QStringLiteral("Enable Fingerprint Unlock"))),
      resetConfirm_(new QLineEdit),
      reset_(new QPushButton(QStringLiteral("Reset Vault…"))),
      resetStatus_(statusLabel()) {
    QLabel* enabledLabel = plainLabel(QStringLiteral("Fingerprint unlock is enabled."));
    enabledLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme_.palette().connected)));
    // The two faces are built from widgets made in the initialiser list, so they are set only
    // here. This has to happen before refreshFingerprint, which dereferences both.
    enabledFace_ = columnOf({enabledLabel, removeStatus_, removeFingerprint_});
    enrolFace_ = columnOf({framedField(enrollPass_), touchStatus_, enableFingerprint_});

    resetConfirm_->setPlaceholderText(QStringLiteral("Type RESET to confirm"));
    resetConfirm_->setFrame(false);
    reset_->setEnabled(false);
    for (QPushButton* destructive : {removeFingerprint_, reset_}) setStyleProperty(destructive, "role", "destructive");

    auto* form = new SettingsForm(this);
    form->addSection(QStringLiteral("Master password"),
                     {framedField(oldPass_), framedField(newPass_), framedField(confirmPass_), pwStatus_, change_});
    form->addSection(QStringLiteral("Fingerprint"), {unavailable_, enabledFace_, enrolFace_});
    QLabel* warning = styledLabel(QStringLiteral("Resetting erases this vault (hosts, keys, known hosts) from this "
                                                 "computer. Auto-backups are kept so you can restore. This can't be "
                                                 "undone."),
                                  QStringLiteral("secondary"), QStringLiteral("caption"));
    warning->setWordWrap(true);
    form->addSection(QStringLiteral("Danger zone"), {warning, framedField(resetConfirm_), resetStatus_, reset_});

    // The confirmation field has no such connection: a mismatch does not disable the button and is
    // reported only when the change is attempted.
    connect(oldPass_, &RevealableSecureField::textChanged, this, &SecuritySettings::refreshChangeButton);
    connect(newPass_, &RevealableSecureField::textChanged, this, &SecuritySettings::refreshChangeButton);
    connect(change_, &QPushButton::clicked, this, &SecuritySettings::changePassword);
    connect(enrollPass_, &RevealableSecureField::textChanged, this,
            [this](const QString& text) { enableFingerprint_->setEnabled(!text.isEmpty()); });
    connect(enableFingerprint_, &QPushButton::clicked, this, &SecuritySettings::enableFingerprint);
    connect(removeFingerprint_, &QPushButton::clicked, this, &SecuritySettings::removeFingerprint);
    // The comparison is exact and case-sensitive, so "reset" or "RESET" with a trailing space
    // leaves the button disabled.
    connect(resetConfirm_, &QLineEdit::textChanged, this,
            [this](const QString& text) { reset_->setEnabled(text == QLatin1String("RESET")); });
    connect(reset_, &QPushButton::clicked, this, &SecuritySettings::resetVault);
    connect(&app_, &AppModel::biometricUnlockEnabledChanged, this, &SecuritySettings::refreshFingerprint);
    connect(&app_, &AppModel::phaseChanged, this, &SecuritySettings::handlePhaseChange);
    connect(&app_, &AppModel::vaultReset, this, &SecuritySettings::forgetPasswords);

    refreshChangeButton();
    // The connected slot runs only when the text changes, so the state for the empty field is set
    // by hand.
    enableFingerprint_->setEnabled(false);
    refreshFingerprint();
}

void SecuritySettings::showEvent(QShowEvent* event) {
    // The flag has a change signal connected here but the reader has none, so the reader is asked
    // again each time the page is shown.
    refreshFingerprint();
    QWidget::showEvent(event);
}

// ---- master password ----

void SecuritySettings::refreshChangeButton() {
    // Both texts must be present and no change may be running. The length and the confirmation are
    // left to changePassword, which can explain a refusal.
    change_->setEnabled(!changing_ && !oldPass_->text().isEmpty() && !newPass_->text().isEmpty());
}

void SecuritySettings::changePassword() {
    setPasswordStatus(std::nullopt, false);
    // Both checks run before the model is called, so a typing slip costs no key derivation. The
    // mismatch comes first: two different short entries are reported as not matching, two equal
    // ones as too short.
    if (newPass_->text() != confirmPass_->text()) {
        setPasswordStatus(QStringLiteral("New passwords don't match."), false);
        return;
    }
    // Seven are refused and eight pass. The count is not QString::size(), which would count UTF-16
    // units and give 2 for many a single emoji.
    if (graphemeCount(newPass_->text()) < minimumPasswordLength) {
        setPasswordStatus(QStringLiteral("Use at least 8 characters."), false);
        return;
    }
    // Two key derivations: the button waits for them instead of queueing more.
    changing_ = true;
    refreshChangeButton();
    app_.changePassword(oldPass_->text(), newPass_->text(), this, [this](AppModel::PasswordChangeResult result) {
        // Cleared before anything else, because refreshChangeButton keeps the button disabled as
        // long as this is set.
        changing_ = false;
        switch (result) {
        case AppModel::PasswordChangeResult::changed:
            oldPass_->setText({});
            newPass_->setText({});
            confirmPass_->setText({});
            setPasswordStatus(QStringLiteral("Password changed."), true);
            break;
        // On this result and the next the three fields keep their text, so the user can correct
        // one entry and try again.
        case AppModel::PasswordChangeResult::incorrectPassword:
            setPasswordStatus(QStringLiteral("Current password is incorrect."), false);
            break;
        case AppModel::PasswordChangeResult::notWritten:
            setPasswordStatus(QStringLiteral("Couldn't change the password."), false);
            break;
        }
        // Needed on failure above all: the texts have not changed then, so no field signal would
        // bring the button back.
        refreshChangeButton();
    });
}

void SecuritySettings::setPasswordStatus(const std::optional<QString>& message, bool success) {
    const Palette& colours = theme_.palette();
    // The colour is looked up for each message, so a line takes the palette in use when it is set.
    pwStatus_->setStyleSheet(
        QStringLiteral("color: %1;").arg(cssColor(success ? colours.connected : colours.dangerText)));
    setStatus(pwStatus_, message);
}

void SecuritySettings::setStatus(QLabel* label, const std::optional<QString>& message) {
    label->setText(message.value_or(QString()));
    // Visibility depends on whether there is a message, not on its text: nullopt hides the label,
    // while an empty string would leave it showing blank.
    label->setVisible(message.has_value());
}

// ---- fingerprint ----

void SecuritySettings::refreshFingerprint() {
    const bool available = app_.biometrics().canEvaluate();
    const bool enabled = app_.preferences().biometricUnlockEnabled();
    // Exactly one of the three is shown. Without a usable reader that is the notice, even if the
    // stored flag is on; with one, the flag decides between the two faces.
    unavailable_->setVisible(!available);
    enabledFace_->setVisible(available && enabled);
    enrolFace_->setVisible(available && !enabled);
}

void SecuritySettings::enableFingerprint() {
    setStatus(touchStatus_, std::nullopt);
    app_.enrollBiometrics(enrollPass_->text(), this, [this](AppModel::BiometricEnrollResult result) {
        switch (result.kind) {
        case AppModel::BiometricEnrollResult::Kind::enabled:
            // Only the password is dropped here. The change of face is left to refreshFingerprint,
            // which runs on the model's signal and at the next show.
            enrollPass_->setText({});
            break;
        case AppModel::BiometricEnrollResult::Kind::wrongPassword:
            setStatus(touchStatus_, QStringLiteral("Incorrect master password."));
            break;
        case AppModel::BiometricEnrollResult::Kind::failed:
            setStatus(touchStatus_, fingerprintEnrolFailureText(result.text));
            break;
        }
    });
}

void SecuritySettings::removeFingerprint() {
    setStatus(removeStatus_, std::nullopt);
    // Success arrives as nullopt, which setStatus takes as hiding the line, so both outcomes go
    // through one call.
    removeFingerprintUnlock(app_, this, [this](std::optional<QString> failure) { setStatus(removeStatus_, failure); });
}

// ---- reset ----

void SecuritySettings::resetVault() {
    // The typed RESET is not checked here, as it only enables the button. Any other caller has to
    // obtain the confirmation itself.
    setStatus(resetStatus_, std::nullopt);
    app_.resetVault(this, [this](AppModel::ResetResult result) {
        switch (result.kind) {
        // Nothing to do: the password fields are emptied through the vaultReset signal.
        case AppModel::ResetResult::Kind::reset:
            break;
        case AppModel::ResetResult::Kind::notReset:
            setStatus(resetStatus_, QStringLiteral("Couldn't reset the vault."));
            break;
        case AppModel::ResetResult::Kind::storedKeyNotRemoved:
            // This result concerns the stored fingerprint key, so it uses the same wording as a
            // failed removal.
            setStatus(resetStatus_, fingerprintRemovalFailureText(result.text));
            break;
        }
    });
}

// ---- forgetting passwords ----

void SecuritySettings::handlePhaseChange() {
    const bool unlocked = app_.phase().kind() == AppModel::Phase::Kind::unlocked;
    // Only the step out of the unlocked phase clears the fields. A change between two other phases
    // leaves them alone, so a password being typed while the vault is locked survives it.
    if (wasUnlocked_ && !unlocked) forgetPasswords();
    wasUnlocked_ = unlocked;
}

void SecuritySettings::forgetPasswords() {
    for (RevealableSecureField* field : {oldPass_, newPass_, confirmPass_, enrollPass_}) {
        field->setText({});
        // Emptying the text does not undo the reveal, so the field is masked as well; otherwise
        // the next password could appear in clear.
        field->setRevealed(false);
    }
}

}  // namespace orrindel
