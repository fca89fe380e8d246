#pragma once

#include <app/shell/AppModel.hpp>
#include <app/ui/FocusKeeper.hpp>

#include <QString>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace orrindel {

class BusySpinner;
class RevealableSecureField;
class StrengthBar;
class ThemeManager;

inline constexpr int minimumMasterPasswordLength = 10;

// Whether a new master password may be used: long enough (in user-perceived
// characters), not a common password, and confirmed (equal under canonical
// equivalence).
bool canCreateVault(const QString& password, const QString& confirm);

// The screen of the first run: the master password, typed twice, with its
// strength, the fingerprint choice and "Create vault".
class FirstRunView final : public QWidget {
    Q_OBJECT
public:
    FirstRunView(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

    bool canCreate() const;
    void create();

    RevealableSecureField* passwordField() const noexcept { return passwordField_; }
    RevealableSecureField* confirmField() const noexcept { return confirmField_; }
    QPushButton* createButton() const noexcept { return createButton_; }
    QLabel* strengthLabel() const noexcept { return strengthLabel_; }
    StrengthBar* strengthBar() const noexcept { return strengthBar_; }
    QLabel* errorLabel() const noexcept { return errorLabel_; }
    QCheckBox* fingerprintCheckBox() const noexcept { return fingerprintCheck_; }  // null when unavailable
    bool confirmOutlineDanger() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applyTheme();
    void creationFinished(AppModel::OpenOutcome outcome);

    AppModel& app_;
    ThemeManager& theme_;
    QLabel* symbol_;
    RevealableSecureField* passwordField_;
    RevealableSecureField* confirmField_;
    QFrame* confirmFrame_;
    StrengthBar* strengthBar_;
    QLabel* strengthLabel_;
    QCheckBox* fingerprintCheck_ = nullptr;
    QLabel* errorLabel_;
    QPushButton* createButton_;
    BusySpinner* spinner_;
    FocusKeeper focus_;
    bool creating_ = false;
};

}  // namespace orrindel
