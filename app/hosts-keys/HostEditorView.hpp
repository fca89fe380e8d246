#pragma once

#include <app/hosts-keys/HostEditorModel.hpp>

#include <QDialog>
#include <QPointer>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orrindel {

class LabeledField;
class PlainTextEditor;
class ThemeManager;

// The sheet that creates a host or edits one: label, vault and kind, address
// and port, the commands run after login, and room for the login, jump-host,
// rule and test sections. Window-modal, 440 wide, as high as its shown
// rows. Escape cancels; Return presses the primary button while it is
// enabled, except in the multi-line field, where it makes a new line.
class HostEditorView final : public QDialog {
    Q_OBJECT
public:
    // The sections of an SSH host that other parts of the form fill in; each
    // is shown only for SSH hosts and only once it holds something.
    enum class Section { login, jumpHost, forwarding, test };

    HostEditorView(VaultDatabase database, HostEditorInputs inputs, std::function<void()> onSaved,
                   ThemeManager& theme, QWidget* parent = nullptr);

    HostEditorModel& model() noexcept { return *model_; }
    QVBoxLayout* section(Section section) const;

    QLabel* titleLabel() const noexcept { return title_; }
    QLineEdit* labelField() const noexcept { return label_; }
    QComboBox* vaultPicker() const noexcept { return vault_; }
    QComboBox* typePicker() const noexcept { return type_; }
    QLineEdit* addressField() const noexcept { return address_; }
    QLineEdit* portField() const noexcept { return port_; }
    PlainTextEditor* commandsField() const noexcept { return commands_; }
    QWidget* addressRow() const noexcept { return addressRow_; }
    LabeledField* commandsRow() const noexcept { return commandsRow_; }
    QLabel* errorLine() const noexcept { return error_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* primaryButton() const noexcept { return primary_; }

    // Shows the rows of the current kind and fits the height to them.
    void refreshRows();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void buildForm(ThemeManager& theme);
    void fillVaultPicker();
    void refreshButtons();
    void refreshSaving();
    void applyTheme();

    ThemeManager& theme_;
    HostEditorModel* model_;
    QWidget* form_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* label_ = nullptr;
    QComboBox* vault_ = nullptr;
    QComboBox* type_ = nullptr;
    QWidget* addressRow_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QWidget* sections_[4] = {};
    LabeledField* commandsRow_ = nullptr;
    PlainTextEditor* commands_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPointer<QWidget> focusBeforeSave_;
    bool shown_ = false;
};

}  // namespace orrindel
