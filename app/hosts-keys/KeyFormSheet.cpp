#include <app/hosts-keys/KeyFormSheet.hpp>

#include <app/platform/Clipboard.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/PasswordBytes.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <asio/bind_executor.hpp>

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace orrindel {

namespace {

constexpr int sheetWidth = 460;
constexpr int rowGap = 14;
constexpr int pemHeight = 140;
constexpr int publicKeyHeight = 48;
constexpr int certificateHeight = 56;

// A link-styled button in the caption size, for a field's title row.
PlainTextEditor* keyEditor(const QString& text, const QString& placeholder, int height) {
    auto* editor = new PlainTextEditor(text, PlainTextEditor::InitialFocus::leave);
    editor->setPlaceholderText(placeholder);
    editor->setFixedHeight(height);
    // Lines wrap at the field's width: no sideways scrolling.
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return editor;
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

KeyFormSheet::KeyFormSheet(VaultDatabase database, std::optional<KeyRecord> existing, const QString& prefillName,
                           const QString& prefillPem, OnSaved onSaved, ThemeManager& theme,
                           KeySheetServices services, QWidget* parent)
    : QDialog(parent),
      database_(std::move(database)),
      existing_(std::move(existing)),
      onSaved_(std::move(onSaved)),
      theme_(theme),
      services_(services.resolved()) {
    const QString title = existing_ ? QStringLiteral("Edit key") : QStringLiteral("New key");
    setWindowTitle(title);
    QVBoxLayout* column = sheetColumn(*this, sheetWidth, rowGap);
    QHBoxLayout* header = sheetHeader(*this, title, theme_);
    title_ = qobject_cast<QLabel*>(header->itemAt(0)->widget());
    column->addLayout(header);

    const auto fromRecord = [](const auto& field) {
        if (!field) return QString();
        const std::string_view text(*field);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    };

    label_ = new QLineEdit;
    label_->setFrame(false);
    label_->setPlaceholderText(QStringLiteral("e.g. work-laptop"));
    label_->setText(existing_ ? QString::fromStdString(existing_->name) : prefillName);
    column->addWidget(new LabeledField(QStringLiteral("Label"), label_, theme_));

    passphrase_ = new RevealableSecureField(QStringLiteral("Required only if the key is encrypted"), theme_);
    if (existing_ && existing_->passphrase) passphrase_->setSecret(existing_->passphrase->view());
    column->addWidget(new LabeledField(QStringLiteral("Passphrase"), passphrase_, theme_));

    pem_ = keyEditor(existing_ ? fromRecord(std::optional(existing_->privatePem.view())) : prefillPem,
                     QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\u2026"), pemHeight);
    auto* pemRow = new LabeledField(QStringLiteral("Private key (PEM)"), pem_, theme_);
    chooseFile_ = linkButton(QStringLiteral("Choose File\u2026"));
    copyPem_ = linkButton(QStringLiteral("Copy"));
    copyPem_->setAccessibleName(QStringLiteral("Copy private key"));
    pemRow->addTitleAccessory(chooseFile_);
    pemRow->addTitleAccessory(copyPem_);
    column->addWidget(pemRow);

    publicKey_ = keyEditor(existing_ ? QString::fromStdString(existing_->publicLine) : QString(),
                           QStringLiteral("ssh-ed25519 AAAA\u2026"), publicKeyHeight);
    auto* publicRow =
        new LabeledField(QStringLiteral("Public key (derived from the private key if blank)"), publicKey_, theme_);
    copyPublic_ = linkButton(QStringLiteral("Copy"));
    copyPublic_->setAccessibleName(QStringLiteral("Copy public key"));
    publicRow->addTitleAccessory(copyPublic_);
    column->addWidget(publicRow);

    certificate_ = keyEditor(existing_ ? fromRecord(existing_->certificate) : QString(),
                             QStringLiteral("ssh-ed25519-cert-v01@openssh.com AAAA\u2026"), certificateHeight);
    column->addWidget(new LabeledField(QStringLiteral("Certificate (optional \u2014 for CA-signed cert auth)"),
                                       certificate_, theme_));

    error_ = styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"));
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"), QStringLiteral("Save"));
    cancel_ = buttons.dismiss;
    save_ = buttons.primary;
    spinner_ = new BusySpinner;
    spinner_->hide();
    buttons.layout->insertWidget(0, spinner_);
    column->addLayout(buttons.layout);

    // Reading order; the passphrase's eye button follows its input.
    setTabOrder(label_, passphrase_->input());
    setTabOrder(passphrase_->input(), passphrase_->eyeButton());
    setTabOrder(passphrase_->eyeButton(), chooseFile_);
    setTabOrder(chooseFile_, copyPem_);
    setTabOrder(copyPem_, pem_);
    setTabOrder(pem_, copyPublic_);
    setTabOrder(copyPublic_, publicKey_);
    setTabOrder(publicKey_, certificate_);
    setTabOrder(certificate_, cancel_);
    setTabOrder(cancel_, save_);

    connect(save_, &QPushButton::clicked, this, &KeyFormSheet::validateAndSaveKey);
    connect(chooseFile_, &QPushButton::clicked, this, &KeyFormSheet::chooseFile);
    connect(copyPem_, &QPushButton::clicked, this, [this] { copySecretText(pem_->text()); });
    connect(copyPublic_, &QPushButton::clicked, this, [this] { copyPlainText(publicKey_->text()); });
    connect(label_, &QLineEdit::textChanged, this, &KeyFormSheet::refreshButtons);
    connect(pem_, &PlainTextEditor::textEdited, this, &KeyFormSheet::refreshButtons);
    connect(publicKey_, &PlainTextEditor::textEdited, this, &KeyFormSheet::refreshButtons);
    const auto paintSpinner = [this] { spinner_->setColor(theme_.palette().textMuted); };
    paintSpinner();
    connect(&theme_, &ThemeManager::currentChanged, this, paintSpinner);

    refreshButtons();
    label_->setFocus(Qt::OtherFocusReason);
}

QString KeyFormSheet::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void KeyFormSheet::refreshButtons() {
    save_->setEnabled(!busy_ && !label_->text().isEmpty() && !pem_->text().isEmpty());
    chooseFile_->setEnabled(!busy_);
    copyPem_->setVisible(!pem_->text().isEmpty());
    copyPublic_->setVisible(!publicKey_->text().isEmpty());
}

void KeyFormSheet::showError(const QString& text) {
    error_->setText(text);
    const bool show = !text.isEmpty();
    if (show == !error_->isHidden()) return;
    error_->setVisible(show);
    adjustSize();
}

void KeyFormSheet::setBusy(bool busy) {
    if (busy == busy_) return;
    if (busy) {
        QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && isAncestorOf(focused)) focusBeforeBusy_ = focused;
    }
    busy_ = busy;
    spinner_->setVisible(busy);
    refreshButtons();
    // A disabled button gives its focus away; it comes back once the work
    // is done, to where it was.
    if (!busy && focusBeforeBusy_) {
        if (focusBeforeBusy_->isEnabled() && focusBeforeBusy_->isVisible()) {
            focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
        }
        focusBeforeBusy_.clear();
    }
}

void KeyFormSheet::validateAndSaveKey() {
    if (busy_ || closed_ || label_->text().isEmpty() || pem_->text().isEmpty()) return;
    showError({});
    KeyFormInput input{existing_,
                       utf8(label_->text()),
                       secretText(pem_->text()),
                       secretText(passphrase_->text()),
                       utf8(publicKey_->text()),
                       utf8(certificate_->text())};
    setBusy(true);
    runInBackground(
        *services_.queue, this, [input = std::move(input)] { return checkKeyForm(input); },
        [this](KeyFormCheck check) { finishCheck(std::move(check)); });
}

void KeyFormSheet::finishCheck(KeyFormCheck check) {
    if (closed_) return;
    if (!check.record) {
        setBusy(false);
        showError(check.error);
        return;
    }
    auto done = [sheet = QPointer<KeyFormSheet>(this), onSaved = onSaved_](std::exception_ptr failure,
                                                                          KeyRecord stored) {
        // The key is stored: its owner hears of it even if the sheet is gone.
        if (!failure && onSaved) onSaved(stored);
        if (sheet) sheet->finishWrite(!failure);
    };
    const auto repository = database_.repository<KeyRecord>();
    if (existing_) {
        repository.update(std::move(*check.record), asio::bind_executor(GuiExecutor(), std::move(done)));
    } else {
        repository.insert(std::move(*check.record), asio::bind_executor(GuiExecutor(), std::move(done)));
    }
}

void KeyFormSheet::finishWrite(bool written) {
    if (closed_) return;
    if (written) {
        accept();
        return;
    }
    setBusy(false);
    showError(KeyFormText::saveFailed);
}

void KeyFormSheet::chooseFile() {
    if (busy_ || closed_) return;
    const std::optional<std::filesystem::path> path =
        services_.picker->choose(this, QStringLiteral("Choose an OpenSSH private key"));
    if (!path || closed_) return;
    const QString fileName = QFile::decodeName(path->filename().c_str());
    setBusy(true);
    runInBackground(
        *services_.queue, this, [path = *path] { return readKeyFileText(path); },
        [this, fileName](std::optional<QString> text) { finishFileRead(std::move(text), fileName); });
}

void KeyFormSheet::finishFileRead(std::optional<QString> text, const QString& fileName) {
    if (closed_) return;
    setBusy(false);
    if (!text) {
        showError(KeyFormText::unreadableFile);
        return;
    }
    pem_->setText(*text);
    if (label_->text().isEmpty()) label_->setText(fileName);
    refreshButtons();
}

void KeyFormSheet::done(int result) {
    closed_ = true;
    QDialog::done(result);
}

}  // namespace orrindel
