#pragma once

#include <app/shell/AppModel.hpp>
#include <app/ui/FocusKeeper.hpp>

#include <QString>
#include <QTimer>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QShortcut;
class QVariantAnimation;

namespace orrindel {

class BusySpinner;
class RevealableSecureField;
class ThemeManager;

// The screen of the locked vault: the master password, or the fingerprint
// tile when fingerprint unlock is enrolled and a reader can be used. Its state
// (typed text, failure count, chosen form) lives as long as one locked phase.
class UnlockView final : public QWidget {
    Q_OBJECT
public:
    // From this many failures on, each failure pauses the checking of
    // passwords for a second. Typing goes on; an attempt made during the
    // pause is checked when it ends.
    static constexpr int failuresBeforePause = 5;
    static constexpr int pauseMilliseconds = 1000;

    UnlockView(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

    bool canUseFingerprint() const;
    bool showsFingerprintForm() const { return canUseFingerprint() && !showPassword_; }
    int failures() const noexcept { return failures_; }
    bool paused() const noexcept { return paused_; }

    void submit();
    void fingerprintTapped();
    void usePasswordInstead();
    void useFingerprintInstead();

    // Null in the form that lacks them.
    RevealableSecureField* passwordField() const noexcept { return passwordField_; }
    QPushButton* unlockButton() const noexcept { return unlockButton_; }
    QLabel* errorLabel() const noexcept { return errorLabel_; }
    QPushButton* fingerprintTile() const noexcept { return fingerprintTile_; }
    QFrame* fieldFrame() const noexcept { return fieldFrame_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void focusMainControl();
    void buildFingerprintForm(QWidget* content);
    void buildPasswordForm(QWidget* content);
    void refresh();
    void attemptFinished(AppModel::OpenOutcome outcome);
    void endPause();
    void shake();
    void setShake(int offset);

    AppModel& app_;
    ThemeManager& theme_;
    QString password_;
    int failures_ = 0;
    bool showPassword_ = false;
    bool attempting_ = false;
    bool paused_ = false;
    bool submitAfterPause_ = false;
    int shakeOffset_ = 0;

    QWidget* content_ = nullptr;
    QShortcut* returnShortcut_ = nullptr;
    QShortcut* enterShortcut_ = nullptr;
    RevealableSecureField* passwordField_ = nullptr;
    QFrame* fieldFrame_ = nullptr;
    QHBoxLayout* shakeLayout_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* unlockButton_ = nullptr;
    QPushButton* fingerprintTile_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QVariantAnimation* shakeAnimation_;
    QTimer pauseTimer_;
    FocusKeeper focus_;
};

}  // namespace orrindel
