#pragma once

#include <app/exchange/ExchangeServices.hpp>
#include <app/ui/FocusKeeper.hpp>

#include <vault-store/VaultDatabase.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <vault-format/MergePlan.hpp>
#include <vault-format/VaultEnvelope.hpp>

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace orrindel {

class RevealableSecureField;
class ThemeManager;

// The sheet that loads an exchange file into the open store: the user
// chooses a file (its envelope is read at once, off the GUI thread), types
// its passphrase and either merges — a preview of the plan first, nothing
// written until "Apply merge" — or replaces the store at once. After a
// replace or an applied merge, onImported runs, exactly once and before the
// sheet closes; it runs also when the sheet was closed while the import ran.
// No button is the default (Return presses nothing); Escape cancels. The
// passphrase is emptied when the sheet closes, and a sheet that has closed
// takes no late answer.
class ImportSheet final : public QDialog {
    Q_OBJECT
public:
    enum class Mode { merge, replace };

    static constexpr int sheetWidth = 440;
    static inline const QString invalidFileText = QStringLiteral("That doesn't look like a valid .orrindel file.");

    ImportSheet(VaultDatabase database, std::function<void()> onImported, ExchangeServices services,
                ThemeManager& theme, QWidget* parent = nullptr);

    // The sentence for a failed preview or replace.
    static QString errorMessage(const std::exception_ptr& failure);
    // "Exported " + the first 19 characters of exportedAt (date and time,
    // no zone) + " · " + the device, when the envelope names one.
    static QString exportedCaption(const VaultEnvelope& envelope);
    // The preview's count rows: "Add", "Update", "Unchanged / older
    // (skipped)", then those of deletions, repairs and known-host conflicts
    // that are not zero.
    struct CountRow {
        QString title;
        std::int64_t count;
        bool operator==(const CountRow&) const = default;
    };
    static std::vector<CountRow> countRows(const MergePlan& plan);
    // "• host:port" of the local side of each known-host conflict, in plan
    // order.
    static QStringList conflictLines(const MergePlan& plan);

    // The sheet's state.
    const std::optional<std::filesystem::path>& file() const noexcept { return file_; }
    const std::optional<VaultEnvelope>& envelope() const noexcept { return envelope_; }
    Mode mode() const noexcept { return mode_; }
    void setMode(Mode mode);
    const std::optional<QString>& error() const noexcept { return error_; }
    bool working() const noexcept { return working_; }
    // A chosen file's envelope is being read.
    bool reading() const noexcept { return reading_; }
    // The plan shown, once a preview has succeeded.
    const MergePlan* plan() const noexcept { return preview_ ? &preview_->plan : nullptr; }

    // The file button: asks for a file and reads its envelope. Nothing
    // while a plan is shown.
    void chooseFile();
    // The primary button while no plan is shown.
    void previewOrReplace();
    // The primary button while a plan is shown.
    void applyMerge();

    QPushButton* fileButton() const noexcept { return fileButton_; }
    QLabel* exportedLabel() const noexcept { return exported_; }
    RevealableSecureField* passphraseInput() const noexcept { return passphrase_; }
    QPushButton* modeButton(Mode mode) const noexcept { return mode == Mode::merge ? merge_ : replace_; }
    QLabel* explanationLabel() const noexcept { return explanation_; }
    QWidget* previewSection() const noexcept { return previewSection_; }
    QLabel* errorLine() const noexcept { return errorLine_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* primaryButton() const noexcept { return primary_; }

protected:
    void done(int result) override;

private:
    struct EnvelopeRead {
        std::optional<VaultEnvelope> envelope;
    };

    void finishRead(std::uint64_t choice, const std::filesystem::path& path, EnvelopeRead read);
    void finishPreview(const std::filesystem::path& file, ExchangeOutcome<VaultBackup::MergePreview> outcome);
    void finishApply(const std::exception_ptr& failure);
    void setError(std::optional<QString> text);
    void setWorking(bool working);
    void showPlan();
    void refresh();
    void applyTheme();
    void fitHeight();

    VaultDatabase database_;
    std::function<void()> onImported_;
    ExchangeServices services_;
    ThemeManager& theme_;
    FocusKeeper focus_;

    std::optional<std::filesystem::path> file_;
    std::optional<VaultEnvelope> envelope_;
    Mode mode_ = Mode::merge;
    std::optional<QString> error_;
    bool working_ = false;
    // Shared with an apply under way, which copies it on the worker thread.
    std::shared_ptr<const VaultBackup::MergePreview> preview_;
    // Each confirmed choice of a file counts; only the latest one's read is
    // taken, and a preview that returns while a read is pending is dropped.
    std::uint64_t choices_ = 0;
    bool reading_ = false;
    bool closed_ = false;

    QWidget* fileSection_ = nullptr;
    QPushButton* fileButton_ = nullptr;
    QLabel* exported_ = nullptr;
    QWidget* passphraseRow_ = nullptr;
    RevealableSecureField* passphrase_ = nullptr;
    QWidget* modeRow_ = nullptr;
    QPushButton* merge_ = nullptr;
    QPushButton* replace_ = nullptr;
    QWidget* explanationRow_ = nullptr;
    QLabel* warningSymbol_ = nullptr;
    QLabel* explanation_ = nullptr;
    QWidget* previewSection_ = nullptr;
    QVBoxLayout* previewRows_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* primary_ = nullptr;
};

}  // namespace orrindel
