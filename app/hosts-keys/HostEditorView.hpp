#pragma once

#include <app/hosts-keys/HostEditorModel.hpp>
#include <app/hosts-keys/HostTest.hpp>
#include <app/hosts-keys/KeyFiles.hpp>

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orrindel {

class BusySpinner;
class ForwardingRuleEditor;
class GenerateKeySheet;
class KeyFormSheet;
class LabeledField;
class PlainTextEditor;
class RevealableSecureField;
class SegmentedControl;
class ThemeManager;

// The sheet that creates a host or edits one: label, vault and kind, address
// and port; for SSH hosts the login (one of its own, or a saved one), the
// jump host, the forwarding rules and the commands run after login.
// Window-modal, 440 wide, as high as its shown rows. Escape cancels; Return
// presses the primary button while it is enabled, except in the multi-line
// field, where it makes a new line.
//
// Keys made from the login ("Generate…", "Import…") are stored by their
// sheets at once and then chosen here; rules edited in the rule sheet live
// in the form until the host is saved.
class HostEditorView final : public QDialog {
    Q_OBJECT
public:
    // The sections of an SSH host that other parts of the form fill in; each
    // is shown only for SSH hosts and only once it holds something.
    enum class Section { login, jumpHost, forwarding, test };

    HostEditorView(VaultDatabase database, HostEditorInputs inputs, std::function<void()> onSaved,
                   ThemeManager& theme, QWidget* parent = nullptr, KeySheetServices keyServices = {});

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
    // Shown while the port is refused: the danger outline over the port's
    // box and the line under it.
    QWidget* portOutline() const noexcept { return portOutline_; }
    QLabel* portError() const noexcept { return portError_; }
    LabeledField* commandsRow() const noexcept { return commandsRow_; }
    QLabel* errorLine() const noexcept { return error_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* primaryButton() const noexcept { return primary_; }

    // The login section.
    QWidget* inlineLogin() const noexcept { return inlineLogin_; }
    QWidget* savedLogin() const noexcept { return savedLogin_; }
    SegmentedControl* methodPicker() const noexcept { return method_; }
    LabeledField* usernameRow() const noexcept { return usernameRow_; }
    QLineEdit* usernameField() const noexcept { return username_; }
    LabeledField* passwordRow() const noexcept { return passwordRow_; }
    RevealableSecureField* passwordField() const noexcept { return password_; }
    QWidget* keyPickerRow() const noexcept { return keyRow_; }
    QComboBox* keyPicker() const noexcept { return keyPicker_; }
    QLabel* noKeysNote() const noexcept { return noKeysNote_; }
    QPushButton* generateKeyButton() const noexcept { return generateKey_; }
    QPushButton* importKeyButton() const noexcept { return importKey_; }
    QLabel* promptNote() const noexcept { return promptNote_; }
    QPushButton* reuseLoginButton() const noexcept { return reuseLogin_; }
    QPushButton* inlineLoginButton() const noexcept { return setUpLogin_; }
    QComboBox* savedLoginPicker() const noexcept { return savedPicker_; }
    // The jump host.
    QComboBox* jumpHostPicker() const noexcept { return jumpPicker_; }
    QLabel* noJumpHostNote() const noexcept { return noJumpNote_; }
    // The forwarding rules: one row per rule, in list order.
    QPushButton* addRuleButton() const noexcept { return addRule_; }
    QLabel* noRulesNote() const noexcept { return noRulesNote_; }
    struct RuleRow {
        QWidget* row;
        QWidget* badge;
        QLabel* summary;
        QLabel* bolt;
        QPushButton* edit;
        QPushButton* remove;
    };
    const std::vector<RuleRow>& ruleRows() const noexcept { return ruleRows_; }
    // Opens the rule sheet on a new blank rule, or on a rule of the list.
    void addRule();
    void editRule(const ForwardingRuleRecord& rule);
    ForwardingRuleEditor* ruleEditor() const;
    // Run each time a key sheet opened from the login has stored a key, so
    // that the window lists it (and the connection test finds it) at once.
    void setOnKeyStored(std::function<void()> onKeyStored) { onKeyStored_ = std::move(onKeyStored); }
    // The key sheets while shown.
    GenerateKeySheet* generateKeySheet() const;
    KeyFormSheet* importKeySheet() const;

    // The connection test: what the window connects with, the test the
    // form describes now (none when it can't be tested), and the button's
    // action. A result stays until the next test starts; one that arrives
    // after the sheet closed is dropped.
    void setTestConnection(TestConnection test) { testConnection_ = std::move(test); }
    std::optional<HostTestInput> makeTestInput() const { return orrindel::makeTestInput(model_->fields()); }
    void runTest();
    bool testing() const noexcept { return testing_; }
    const std::optional<HostTestResult>& testResult() const noexcept { return testResult_; }
    QPushButton* testButton() const noexcept { return testButton_; }
    BusySpinner* testSpinner() const noexcept { return testSpinner_; }
    QLabel* testResultLine() const noexcept { return testResultText_; }
    QLabel* testHint() const noexcept { return testHint_; }

    // Shows the rows of the current kind and fits the height to them.
    void refreshRows();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void buildForm(ThemeManager& theme);
    void buildLoginSection();
    void refreshPort();
    void refreshLogin();
    void openGenerateKey();
    void openImportKey();
    bool keySheetOpen() const;
    std::function<void(const KeyRecord&)> keyAdopter();
    void buildJumpHostSection();
    void refreshJumpHost();
    void buildForwardingSection();
    void refreshRules();
    void buildTestSection();
    void refreshTest();
    static asio::awaitable<void> awaitTest(QPointer<HostEditorView> view, TestConnection test, HostTestInput input);
    void deleteRule(const std::string& ruleID);
    void fillVaultPicker();
    void refreshButtons();
    void refreshSaving();
    void applyTheme();

    ThemeManager& theme_;
    KeySheetServices keyServices_;
    HostEditorModel* model_;
    QWidget* form_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* label_ = nullptr;
    QComboBox* vault_ = nullptr;
    QComboBox* type_ = nullptr;
    QWidget* addressRow_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QWidget* portOutline_ = nullptr;
    QLabel* portError_ = nullptr;
    QWidget* sections_[4] = {};
    LabeledField* commandsRow_ = nullptr;
    PlainTextEditor* commands_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* primary_ = nullptr;
    QWidget* inlineLogin_ = nullptr;
    QWidget* savedLogin_ = nullptr;
    SegmentedControl* method_ = nullptr;
    LabeledField* usernameRow_ = nullptr;
    QLineEdit* username_ = nullptr;
    LabeledField* passwordRow_ = nullptr;
    RevealableSecureField* password_ = nullptr;
    QWidget* keyRow_ = nullptr;
    LabeledField* keyField_ = nullptr;
    QComboBox* keyPicker_ = nullptr;
    QLabel* noKeysNote_ = nullptr;
    QPushButton* generateKey_ = nullptr;
    QPushButton* importKey_ = nullptr;
    QLabel* promptNote_ = nullptr;
    QPushButton* reuseLogin_ = nullptr;
    QPushButton* setUpLogin_ = nullptr;
    QComboBox* savedPicker_ = nullptr;
    QComboBox* jumpPicker_ = nullptr;
    QLabel* noJumpNote_ = nullptr;
    QPushButton* addRule_ = nullptr;
    QWidget* rulesList_ = nullptr;
    QLabel* noRulesNote_ = nullptr;
    std::vector<RuleRow> ruleRows_;
    TestConnection testConnection_;
    std::function<void()> onKeyStored_;
    bool testing_ = false;
    std::optional<HostTestResult> testResult_;
    QPushButton* testButton_ = nullptr;
    BusySpinner* testSpinner_ = nullptr;
    QLabel* testResultIcon_ = nullptr;
    QLabel* testResultText_ = nullptr;
    QLabel* testHint_ = nullptr;
    std::vector<ForwardingRuleRecord> shownRules_;
    QPointer<ForwardingRuleEditor> ruleSheet_;
    QPointer<GenerateKeySheet> generateSheet_;
    QPointer<KeyFormSheet> importSheet_;
    QPointer<QWidget> focusBeforeSave_;
    bool shown_ = false;
};

}  // namespace orrindel
