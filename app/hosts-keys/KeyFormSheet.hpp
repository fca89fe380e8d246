#pragma once

#include <app/hosts-keys/KeyFiles.hpp>
#include <app/hosts-keys/KeyFormCheck.hpp>

#include <vault-records/VaultRecords.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orrindel {

class BusySpinner;
class PlainTextEditor;
class RevealableSecureField;
class ThemeManager;

// The sheet that adds a private key to the store or edits a stored one:
// label, passphrase, the private-key text (typed, pasted or read from a
// file), an optional public-key line and an optional certificate.
//
// Save checks the key off the GUI thread (the container, its algorithm,
// the passphrase's derivation; see checkKeyForm) with the spinner turning
// and Save disabled, then inserts or updates the record. A refused key or a
// failed write keeps the sheet open with every field and one error line;
// a written key goes to onSaved (also when the sheet was closed while the
// write ran: the key is stored) and the sheet closes. A closed sheet takes
// no later answer. Window-modal, 460 wide; Escape cancels, Return saves
// except in the multi-line fields.
class KeyFormSheet final : public QDialog {
    Q_OBJECT
public:
    using OnSaved = std::function<void(const KeyRecord&)>;

    // For a new key (no existing record) the fields start with the given
    // label and private-key text; an edit starts from the record.
    KeyFormSheet(VaultDatabase database, std::optional<KeyRecord> existing, const QString& prefillName,
                 const QString& prefillPem, OnSaved onSaved, ThemeManager& theme, KeySheetServices services = {},
                 QWidget* parent = nullptr);

    // Save's action.
    void validateAndSaveKey();
    // "Choose File…": the picker, then the file read off the GUI thread.
    void chooseFile();

    bool busy() const noexcept { return busy_; }
    // Empty while no error line shows.
    QString errorText() const;

    QLabel* titleLabel() const noexcept { return title_; }
    QLineEdit* labelField() const noexcept { return label_; }
    RevealableSecureField* passphraseField() const noexcept { return passphrase_; }
    PlainTextEditor* pemField() const noexcept { return pem_; }
    PlainTextEditor* publicKeyField() const noexcept { return publicKey_; }
    PlainTextEditor* certificateField() const noexcept { return certificate_; }
    QPushButton* chooseFileButton() const noexcept { return chooseFile_; }
    QPushButton* copyPrivateKeyButton() const noexcept { return copyPem_; }
    QPushButton* copyPublicKeyButton() const noexcept { return copyPublic_; }
    QLabel* errorLine() const noexcept { return error_; }
    BusySpinner* spinner() const noexcept { return spinner_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* saveButton() const noexcept { return save_; }

protected:
    void done(int result) override;

private:
    void setBusy(bool busy);
    void showError(const QString& text);
    void refreshButtons();
    void finishCheck(KeyFormCheck check);
    void finishWrite(bool written);
    void finishFileRead(std::optional<QString> text, const QString& fileName);

    VaultDatabase database_;
    std::optional<KeyRecord> existing_;
    OnSaved onSaved_;
    ThemeManager& theme_;
    KeySheetServices services_;
    bool busy_ = false;
    bool closed_ = false;
    QPointer<QWidget> focusBeforeBusy_;

    QLabel* title_ = nullptr;
    QLineEdit* label_ = nullptr;
    RevealableSecureField* passphrase_ = nullptr;
    PlainTextEditor* pem_ = nullptr;
    PlainTextEditor* publicKey_ = nullptr;
    PlainTextEditor* certificate_ = nullptr;
    QPushButton* chooseFile_ = nullptr;
    QPushButton* copyPem_ = nullptr;
    QPushButton* copyPublic_ = nullptr;
    QLabel* error_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace orrindel
