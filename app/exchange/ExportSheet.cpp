/*
 * Builds the export dialog and carries one export from the button press to the closed sheet.
 * exportVault validates the entries, asks for a destination and hands copies of what it needs to
 * the background queue; the outcome returns on the GUI thread to finishExport, which accepts the
 * dialog or shows the failure and frees the button. working_ bars a second run while one is in
 * flight, and closed_ together with a QPointer tells late answers that the sheet is gone.
 */
#include <app/exchange/ExportSheet.hpp>

#include <app/exchange/PassphraseField.hpp>
#include <app/platform/AppVersion.hpp>
#include <app/ui/PasswordBytes.hpp>
#include <app/ui/PasswordStrength.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <vault-store/exchange/ExchangeFile.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <VaultCore/Timestamps.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace orrindel {

namespace {

constexpr int spacing = 14;

const QString mismatchText = QStringLiteral("Passphrases don't match.");
const QString tooShortText = QStringLiteral("Use at least 8 characters.");

// The description with its one bold word; the text is ours, so markup is safe.
const QString descriptionHtml =
    QStringLiteral("Saves an encrypted backup of every vault, host, key, and known host. Anyone with this file "
                   "<b>and</b> its passphrase can read all of it — choose a strong passphrase and store it safely.");

}  // namespace

std::optional<QString> ExportSheet::validationError(const QString& passphrase, const QString& confirm) {
    // Equal as text: the same characters however they were composed, as
    // the file is sealed under one form of them.
    if (passphrase.normalized(QString::NormalizationForm_C) != confirm.normalized(QString::NormalizationForm_C)) {
        return mismatchText;
    }
    // Counts graphemes, not UTF-16 units: seven emoji are refused although size() reports at least
    // fourteen.
    if (graphemeCount(passphrase) < minimumPassphraseLength) return tooShortText;
    return std::nullopt;
}

QString ExportSheet::proposedFileName(std::chrono::system_clock::time_point now) {
    // The date part of the UTC timestamp, whatever the local zone.
    const std::string day = iso8601Text(now).substr(0, 10);
    return QStringLiteral("Orrindel-%1.orrindel").arg(QString::fromStdString(day));
}

ExportSheet::ExportSheet(VaultDatabase database, ExchangeServices services, ThemeManager& theme, QWidget* parent)
    : QDialog(parent), database_(std::move(database)), services_(std::move(services)), theme_(theme), focus_(*this) {
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(QStringLiteral("Export vault"));
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, spacing);
    layout->addLayout(
        sheetHeader(*this, QStringLiteral("Export vault"), theme_, QStringLiteral("square.and.arrow.up")));

    QLabel* description = styledLabel({}, QStringLiteral("muted"), QStringLiteral("footnote"));
    description->setObjectName(QStringLiteral("exportDescription"));
    description->setTextFormat(Qt::RichText);
    description->setText(descriptionHtml);
    description->setWordWrap(true);
    layout->addWidget(description);

    const PassphraseField first = passphraseField(QStringLiteral("Passphrase"), theme_);
    passphrase_ = first.input;
    layout->addWidget(first.row);
    const PassphraseField second = passphraseField(QStringLiteral("Confirm passphrase"), theme_);
    confirm_ = second.input;
    layout->addWidget(second.row);

    error_ = styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"));
    error_->setObjectName(QStringLiteral("exportError"));
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"), QStringLiteral("Export…"));
    cancel_ = buttons.dismiss;
    export_ = buttons.primary;
    layout->addLayout(buttons.layout);

    connect(export_, &QPushButton::clicked, this, &ExportSheet::exportVault);
    // Only the first field drives the button; an empty or different confirmation is reported by
    // exportVault as a mismatch instead.
    connect(passphrase_, &RevealableSecureField::textChanged, this, &ExportSheet::refresh);
    refresh();
    fitHeight();
    passphrase_->setFocus(Qt::OtherFocusReason);
}

void ExportSheet::exportVault() {
    // Repeats the button's own condition because this method is public and can be called without a
    // click.
    if (working_ || passphrase_->text().isEmpty()) return;
    if (auto problem = validationError(passphrase_->text(), confirm_->text())) {
        setError(std::move(problem));
        return;
    }

    // Taken before the dialog opens: it turns null if the sheet is deleted meanwhile, and it is
    // tested first below because closed_ is itself a member.
    const QPointer<ExportSheet> self(this);
    const auto destination =
        services_.picker->chooseSaveLocation(this, proposedFileName(services_.now()), exchangeFileType());
    // A lock may have discarded the window while the dialog was open.
    if (!self || closed_ || !destination) return;

    setError(std::nullopt);
    setWorking(true);
    // Read here because widgets belong to the GUI thread. Sharing the bytes lets the closure and
    // the export it starts hold one copy of the secret.
    auto passphrase = std::make_shared<const SecureBytes>(passwordBytes(passphrase_->text()));
    std::string exportedAt = iso8601Text(services_.now());
    // Everything is captured by value, since the worker may run this after the sheet has been
    // deleted.
    auto start = [database = database_, destination = *destination, passphrase, exportedAt,
                  device = ExchangeFile::deviceName(), appVersion = appShortVersion()] {
        return withoutResult(
            VaultBackup::exportToFile(database, destination, passphrase, exportedAt, device, appVersion, memKiB));
    };
    // The export runs to its end whatever happens to the sheet.
    runExchangeOperation<std::monostate>(*services_.background, std::move(start),
                                         [self](const ExchangeOutcome<std::monostate>& outcome) {
                                             if (self && !self->closed_) self->finishExport(outcome.failure);
                                         });
}

void ExportSheet::finishExport(const std::exception_ptr& failure) {
    if (!failure) {
        accept();
        return;
    }
    setError(QStringLiteral("Export failed: ") + failureDescription(failure));
    setWorking(false);
}

void ExportSheet::done(int result) {
    // QDialog sends both accept and reject through here, so this covers a finished export as well
    // as Escape.
    closed_ = true;
    clearPassphrase(*passphrase_);
    clearPassphrase(*confirm_);
    QDialog::done(result);
}

void ExportSheet::setError(std::optional<QString> text) {
    errorText_ = std::move(text);
    error_->setText(errorText_.value_or(QString()));
    error_->setVisible(errorText_.has_value());
    // The error line wraps and comes and goes, so the fixed height must be worked out again.
    fitHeight();
}

void ExportSheet::setWorking(bool working) {
    if (working == working_) return;
    // Recorded before refresh disables the button, because Qt takes the focus away from a widget
    // that becomes disabled; for the same reason the focus is given back only after the button is
    // enabled again.
    if (working) focus_.begin();
    working_ = working;
    refresh();
    if (!working) focus_.end(export_);
}

void ExportSheet::refresh() { export_->setEnabled(!working_ && !passphrase_->text().isEmpty()); }

void ExportSheet::fitHeight() {
    // Drops the layout's cached sizes before measuring. Wrapped labels make the height depend on
    // the width, so sizeHint serves only when nothing in the layout wraps.
    layout()->invalidate();
    layout()->activate();
    setFixedHeight(hasHeightForWidth() ? heightForWidth(sheetWidth) : sizeHint().height());
}

}  // namespace orrindel
