#pragma once

#include <app/exchange/ExchangeServices.hpp>
#include <app/ui/FocusKeeper.hpp>

#include <vault-store/VaultDatabase.hpp>

#include <QDialog>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

class QLabel;
class QPushButton;

namespace orrindel {

class RevealableSecureField;
class ThemeManager;

// The sheet that saves the whole store into a sealed exchange file: the
// passphrase twice, then the file dialog, then the export, off the GUI
// thread. Closes itself once the file is written; a failure keeps it open
// with its sentence and the entries. Return presses Export, Escape cancels.
// Closing it while the export runs does not stop the export. The entries
// are emptied when the sheet closes.
class ExportSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr std::int64_t memKiB = 65536;
    static constexpr int minimumPassphraseLength = 8;

    ExportSheet(VaultDatabase database, ExchangeServices services, ThemeManager& theme, QWidget* parent = nullptr);

    // The sentence for entries that cannot be exported, mismatch first;
    // nothing when they can. Lengths count user-perceived characters.
    static std::optional<QString> validationError(const QString& passphrase, const QString& confirm);
    // "Orrindel-" + the UTC day of now as yyyy-MM-dd + ".orrindel".
    static QString proposedFileName(std::chrono::system_clock::time_point now);

    RevealableSecureField* passphraseInput() const noexcept { return passphrase_; }
    RevealableSecureField* confirmInput() const noexcept { return confirm_; }
    QLabel* errorLine() const noexcept { return error_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* exportButton() const noexcept { return export_; }
    const std::optional<QString>& error() const noexcept { return errorText_; }
    bool working() const noexcept { return working_; }

    // The Export button: checks the entries, asks where to save, starts the
    // export.
    void exportVault();

protected:
    void done(int result) override;

private:
    void finishExport(const std::exception_ptr& failure);
    void setError(std::optional<QString> text);
    void setWorking(bool working);
    void refresh();
    void fitHeight();

    VaultDatabase database_;
    ExchangeServices services_;
    ThemeManager& theme_;
    FocusKeeper focus_;
    std::optional<QString> errorText_;
    bool working_ = false;
    bool closed_ = false;
    RevealableSecureField* passphrase_ = nullptr;
    RevealableSecureField* confirm_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* export_ = nullptr;
};

}  // namespace orrindel
