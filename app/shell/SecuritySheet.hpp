#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orrindel {

class AppModel;
class RevealableSecureField;
class ThemeManager;

// The sheet that turns fingerprint unlock on or off while the vault is open.
// Its face follows the stored flag when it is built: enrolment (master
// password, Enable) or enabled (Done, Disable). Enabling closes it once the
// model has stored the key; disabling closes it once the key is gone, and
// stays open with the error when the key could not be removed.
class SecuritySheet final : public QDialog {
    Q_OBJECT
public:
    SecuritySheet(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

    bool enabledFace() const noexcept { return enabledFace_; }
    RevealableSecureField* passwordField() const noexcept { return password_; }
    QPushButton* enableButton() const noexcept { return enable_; }
    QPushButton* disableButton() const noexcept { return disable_; }
    QLabel* status() const noexcept { return status_; }
    bool working() const noexcept { return working_; }

    void enable();
    void disable();

private:
    void buildEnabledFace();
    void buildEnrolFace();
    void addStatusLine(QVBoxLayout* layout);
    void setStatus(const QString& text);
    void refreshEnable();

    AppModel& app_;
    ThemeManager& theme_;
    bool enabledFace_;
    bool working_ = false;
    RevealableSecureField* password_ = nullptr;
    QPushButton* enable_ = nullptr;
    QPushButton* disable_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace orrindel
