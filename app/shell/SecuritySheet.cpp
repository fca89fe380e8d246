/*
 * Shows one of two faces in a dialog, picked once in the constructor from the stored preference,
 * and turns fingerprint unlock on or off through the model. Each face builds its own buttons and
 * shares the status line, where failures appear. Enabling and disabling both finish in a callback,
 * which closes the dialog on success and leaves it open with a message otherwise. While an
 * enrolment is running, working_ keeps a second one from starting.
 */
#include <app/shell/SecuritySheet.hpp>

#include <app/shell/AppModel.hpp>
#include <app/shell/settings/FingerprintRemoval.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orrindel {

namespace {

constexpr int sheetWidth = 400;

}  // namespace

// The flag is read a single time, so a sheet that is already open keeps its face even if the
// preference changes. sheetColumn has to run before either build method, since both fetch the
// dialog's layout and cast it to QVBoxLayout.
SecuritySheet::SecuritySheet(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QDialog(parent), app_(app), theme_(theme), enabledFace_(app.preferences().biometricUnlockEnabled()) {
    setObjectName(QStringLiteral("securitySheet"));
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, 14);
    layout->addLayout(sheetHeader(*this, QStringLiteral("Fingerprint"), theme_, QStringLiteral("touchid")));

    if (enabledFace_) {
        buildEnabledFace();
    } else {
        buildEnrolFace();
    }
}

void SecuritySheet::buildEnabledFace() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    QLabel* enabled = styledLabel(QStringLiteral("Fingerprint unlock is enabled."), {}, {});
    enabled->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme_.palette().connected)));
    layout->addWidget(enabled);
    QLabel* note = styledLabel(QStringLiteral("Your master key is stored behind fingerprint unlock on this computer. "
                                              "You can still unlock with the master password."),
                               QStringLiteral("muted"), QStringLiteral("footnote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    addStatusLine(layout);

    const SheetClosingRow buttons = sheetClosingRow(
        *this, QStringLiteral("Done"), QStringLiteral("Disable Fingerprint Unlock"), PrimaryStyle::bordered);
    disable_ = buttons.primary;
    connect(disable_, &QPushButton::clicked, this, &SecuritySheet::disable);
    layout->addLayout(buttons.layout);
}

// The hidden line where a failure is told, under either face's content.
void SecuritySheet::addStatusLine(QVBoxLayout* layout) {
    status_ = styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"));
    status_->setWordWrap(true);
    // Hidden until setStatus gets some text, so that an empty line takes no room in the column.
    status_->hide();
    layout->addWidget(status_);
}

void SecuritySheet::buildEnrolFace() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    QLabel* intro = styledLabel(QStringLiteral("Enter your master password to enable unlocking with your fingerprint."),
                                QStringLiteral("muted"), QStringLiteral("footnote"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(4);
    fieldColumn->addWidget(styledLabel(QStringLiteral("Master password"), QStringLiteral("muted"),
                                       QStringLiteral("caption")));
    // Return calls enable() directly, past the button and its disabled state, which is why
    // enable() repeats the checks itself.
    password_ = new RevealableSecureField(QStringLiteral("Master password"), theme_, [this] { enable(); });
    fieldColumn->addWidget(framedField(password_));
    layout->addLayout(fieldColumn);

    addStatusLine(layout);

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"), QStringLiteral("Enable"));
    enable_ = buttons.primary;
    connect(enable_, &QPushButton::clicked, this, &SecuritySheet::enable);
    layout->addLayout(buttons.layout);
    connect(password_, &RevealableSecureField::textChanged, this, &SecuritySheet::refreshEnable);
    // Sets the button's first state: the field starts empty, so Enable starts disabled.
    refreshEnable();
}

void SecuritySheet::refreshEnable() {
    // For example, one typed character enables the button, clearing the field disables it, and
    // during an enrolment it stays disabled whatever is typed.
    if (enable_) enable_->setEnabled(!working_ && !password_->text().isEmpty());
}

void SecuritySheet::setStatus(const QString& text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

void SecuritySheet::enable() {
    // password_ is null on the enabled face, where this call does nothing.
    if (!password_ || password_->text().isEmpty() || working_) return;
    working_ = true;
    // Clears the message of an earlier attempt, so that it isn't taken for the result of this one.
    setStatus({});
    refreshEnable();
    app_.enrollBiometrics(password_->text(), this, [this](AppModel::BiometricEnrollResult result) {
        switch (result.kind) {
        case AppModel::BiometricEnrollResult::Kind::enabled:
            // Returns with working_ still set, so no further enrolment can start from a sheet that
            // is closing.
            accept();
            return;
        case AppModel::BiometricEnrollResult::Kind::wrongPassword:
            setStatus(QStringLiteral("Incorrect master password."));
            break;
        case AppModel::BiometricEnrollResult::Kind::failed:
            setStatus(fingerprintEnrolFailureText(result.text));
            break;
        }
        // Reached only after a wrong password or a failure: the typed text is kept and the user
        // can try again.
        working_ = false;
        refreshEnable();
    });
}

void SecuritySheet::disable() {
    setStatus({});
    // The callback gets an empty optional on success; a value is the message to show.
    removeFingerprintUnlock(app_, this, [this](std::optional<QString> failure) {
        if (failure) {
            setStatus(*failure);
            return;
        }
        accept();
    });
}

}  // namespace orrindel
