#pragma once

#include <app/forwarding/ForwardingRuleForm.hpp>

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orrindel {

class LabeledField;
class SegmentedControl;
class ThemeManager;

// The sheet that adds or edits one forwarding rule: its host (a picker only
// when hosts are offered), its type, where it listens, where it forwards
// to, and whether it opens on connect. It stores nothing: Save hands the
// finished record to onSave once and closes; "Cancel", the close button and
// Escape close without a call. Destination texts stay while the type is
// dynamic and are left out of its record. Window-modal, 440 wide; Return
// saves while the form is valid.
class ForwardingRuleEditor final : public QDialog {
    Q_OBJECT
public:
    using OnSave = std::function<void(const ForwardingRuleRecord&)>;

    ForwardingRuleEditor(const ForwardingRuleRecord& rule, const std::string& hostID, std::vector<HostRecord> hosts,
                         OnSave onSave, ThemeManager& theme, QWidget* parent = nullptr);

    const ForwardingRuleForm& form() const noexcept { return form_; }
    bool isValid() const { return orrindel::isValid(form_); }
    // Save's action: nothing while the form is invalid.
    void save();

    QWidget* hostRow() const noexcept { return hostRow_; }
    QComboBox* hostPicker() const noexcept { return hostPicker_; }
    SegmentedControl* typePicker() const noexcept { return type_; }
    LabeledField* bindAddressRow() const noexcept { return bindAddrRow_; }
    QLineEdit* bindAddressField() const noexcept { return bindAddr_; }
    QLineEdit* bindPortField() const noexcept { return bindPort_; }
    QWidget* destinationRow() const noexcept { return destRow_; }
    QLineEdit* destinationField() const noexcept { return destAddr_; }
    QLineEdit* destinationPortField() const noexcept { return destPort_; }
    QLabel* explanation() const noexcept { return explanation_; }
    QCheckBox* enabledBox() const noexcept { return enabled_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* saveButton() const noexcept { return save_; }

private:
    void refresh();

    std::vector<HostRecord> hosts_;
    OnSave onSave_;
    ForwardingRuleForm form_;
    bool saved_ = false;

    QWidget* hostRow_ = nullptr;
    QComboBox* hostPicker_ = nullptr;
    SegmentedControl* type_ = nullptr;
    LabeledField* bindAddrRow_ = nullptr;
    QLineEdit* bindAddr_ = nullptr;
    QLineEdit* bindPort_ = nullptr;
    QWidget* destRow_ = nullptr;
    QLineEdit* destAddr_ = nullptr;
    QLineEdit* destPort_ = nullptr;
    QLabel* explanation_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace orrindel
