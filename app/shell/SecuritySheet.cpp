#include <app/shell/SecuritySheet.hpp>

#include <app/shell/AppModel.hpp>
#include <app/shell/RevealableSecureField.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/shell/ThemeStyle.hpp>
#include <app/shell/ThemedWidgets.hpp>
#include <app/shell/settings/FingerprintRemoval.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orrindel {

namespace {

constexpr int sheetWidth = 400;

}  // namespace

SecuritySheet::SecuritySheet(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QDialog(parent), app_(app), theme_(theme), enabledFace_(app.preferences().biometricUnlockEnabled()) {
    setObjectName(QStringLiteral("securitySheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(styledLabel(QStringLiteral("Fingerprint"), QStringLiteral("primary"), QStringLiteral("title3")));
    header->addStretch(1);
    QPushButton* close = styledButton(QStringLiteral("✕"), QStringLiteral("link"));
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);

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

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* done = styledButton(QStringLiteral("Done"), QStringLiteral("bordered"));
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    disable_ = styledButton(QStringLiteral("Disable Fingerprint Unlock"), QStringLiteral("bordered"));
    connect(disable_, &QPushButton::clicked, this, &SecuritySheet::disable);
    buttons->addWidget(done);
    buttons->addWidget(disable_);
    layout->addLayout(buttons);
}

// The hidden line where a failure is told, under either face's content.
void SecuritySheet::addStatusLine(QVBoxLayout* layout) {
    status_ = styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"));
    status_->setWordWrap(true);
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
    password_ = new RevealableSecureField(QStringLiteral("Master password"), theme_, [this] { enable(); });
    fieldColumn->addWidget(framedField(password_));
    layout->addLayout(fieldColumn);

    addStatusLine(layout);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = styledButton(QStringLiteral("Cancel"), QStringLiteral("bordered"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    enable_ = styledButton(QStringLiteral("Enable"), QStringLiteral("prominent"));
    enable_->setDefault(true);
    connect(enable_, &QPushButton::clicked, this, &SecuritySheet::enable);
    buttons->addWidget(cancel);
    buttons->addWidget(enable_);
    layout->addLayout(buttons);
    connect(password_, &RevealableSecureField::textChanged, this, &SecuritySheet::refreshEnable);
    refreshEnable();
}

void SecuritySheet::refreshEnable() {
    if (enable_) enable_->setEnabled(!working_ && !password_->text().isEmpty());
}

void SecuritySheet::setStatus(const QString& text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

void SecuritySheet::enable() {
    if (!password_ || password_->text().isEmpty() || working_) return;
    working_ = true;
    setStatus({});
    refreshEnable();
    app_.enrollBiometrics(password_->text(), this, [this](AppModel::BiometricEnrollResult result) {
        switch (result.kind) {
        case AppModel::BiometricEnrollResult::Kind::enabled:
            accept();
            return;
        case AppModel::BiometricEnrollResult::Kind::wrongPassword:
            setStatus(QStringLiteral("Incorrect master password."));
            break;
        case AppModel::BiometricEnrollResult::Kind::failed:
            setStatus(fingerprintEnrolFailureText(result.text));
            break;
        }
        working_ = false;
        refreshEnable();
    });
}

void SecuritySheet::disable() {
    setStatus({});
    removeFingerprintUnlock(app_, this, [this](std::optional<QString> failure) {
        if (failure) {
            setStatus(*failure);
            return;
        }
        accept();
    });
}

}  // namespace orrindel
