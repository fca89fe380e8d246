#pragma once

#include <SSHEngine/keys/SSHKeyGenerator.hpp>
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
class QWidget;

namespace orrindel {

class BusySpinner;
class PlainTextEditor;
class SegmentedControl;
class ThemeManager;

// The comment a new key starts with: the account's user name (from the
// password database), "@" and the machine's host name ("localhost" when it
// has none).
QString defaultKeyComment();

// The sheet that makes a new Ed25519 or ECDSA P-256 key pair and stores its
// private key, without a passphrase, as a new key record. Once the record
// is written it goes to onSaved and the sheet turns into its result view,
// which shows the public line to copy for a server's authorized_keys; the
// private key is never shown. A failed write keeps the form with the line
// "Couldn't save the key." and calls nothing: a key must not look saved
// when it is not. Window-modal, 480 wide; Escape cancels, Return generates
// (on the result view: Done).
class GenerateKeySheet final : public QDialog {
    Q_OBJECT
public:
    using OnSaved = std::function<void(const KeyRecord&)>;

    GenerateKeySheet(VaultDatabase database, OnSaved onSaved, ThemeManager& theme, QWidget* parent = nullptr);

    // Generate's action.
    void generateKey();

    SSHKeyGenerator::Kind kind() const;
    // The pair once it is stored; nothing before.
    const std::optional<GeneratedKey>& generated() const noexcept { return result_; }
    bool copied() const noexcept { return copied_; }
    bool busy() const noexcept { return busy_; }
    QString errorText() const;

    QLabel* titleLabel() const noexcept { return title_; }
    SegmentedControl* kindPicker() const noexcept { return kind_; }
    QLineEdit* nameField() const noexcept { return name_; }
    QLineEdit* commentField() const noexcept { return comment_; }
    QLabel* errorLine() const noexcept { return error_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* generateButton() const noexcept { return generate_; }
    QWidget* form() const noexcept { return form_; }
    QWidget* resultView() const noexcept { return resultView_; }
    QLabel* resultText() const noexcept { return resultText_; }
    PlainTextEditor* publicLineView() const noexcept { return publicLine_; }
    QPushButton* copyButton() const noexcept { return copy_; }
    QPushButton* doneButton() const noexcept { return done_; }

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitPublicLine();
    QWidget* buildForm();
    QWidget* buildResultView();
    void setBusy(bool busy);
    void showError(const QString& text);
    void finishWrite(bool written, GeneratedKey key);
    void showResult(GeneratedKey key);
    void copyPublicLine();
    void paintCopyButton();

    VaultDatabase database_;
    OnSaved onSaved_;
    ThemeManager& theme_;
    std::optional<GeneratedKey> result_;
    bool copied_ = false;
    bool busy_ = false;
    bool closed_ = false;
    QPointer<QWidget> focusBeforeBusy_;

    QLabel* title_ = nullptr;
    QWidget* form_ = nullptr;
    SegmentedControl* kind_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QLabel* error_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* generate_ = nullptr;
    QWidget* formButtons_ = nullptr;
    QWidget* resultView_ = nullptr;
    QLabel* resultText_ = nullptr;
    PlainTextEditor* publicLine_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace orrindel
