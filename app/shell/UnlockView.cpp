/*
 * Shows the lock screen as either a fingerprint form or a password form and passes unlock attempts
 * to the AppModel. rebuild replaces the whole form when the theme, the fingerprint setting or the
 * user's choice changes, while refresh updates the present form for busy and failed states. The
 * typed password, the shake offset and the pause flags live in the view, so they survive a
 * rebuild. A password goes from the field through submit to the model, and its outcome returns to
 * attemptFinished, which clears the text on failure and may start a pause. During a pause submit
 * merely notes the request, and endPause carries it out.
 */
#include <app/shell/UnlockView.hpp>

#include <app/platform/Icons.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace orrindel {

namespace {

// Serves as the start of the shake and as the side margin reserved for it, so the field has room
// for the whole jump.
constexpr int shakeDistance = 8;

// The colour is fixed in the pixmap, which is why a theme change rebuilds the form. The parent
// supplies the pixel ratio for a sharp symbol and must not be null.
QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(name, size, color, parent->devicePixelRatioF()));
    return label;
}

}  // namespace

UnlockView::UnlockView(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), app_(app), theme_(theme), shakeAnimation_(new QVariantAnimation(this)), focus_(*this) {
    // The style sheet selects the screen background by this name.
    setObjectName(QStringLiteral("screen"));
    // A subclass of QWidget does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);

    // The Return key belongs to the fingerprint tile or, without a fingerprint
    // form, to the Unlock button.
    returnShortcut_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Qt tells the keypad's Enter from the main Return key, so each needs a shortcut.
    enterShortcut_ = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut* shortcut : {returnShortcut_, enterShortcut_}) {
        // Limits the shortcuts to times when the focus is in this view, so Return elsewhere in the
        // window is left alone.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (showsFingerprintForm()) fingerprintTapped();
            else submit();
        });
    }

    // Jumps right, then springs back to rest with a wobble.
    shakeAnimation_->setStartValue(shakeDistance);
    shakeAnimation_->setEndValue(0);
    shakeAnimation_->setDuration(600);
    shakeAnimation_->setEasingCurve(QEasingCurve(QEasingCurve::OutElastic));
    connect(shakeAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setShake(value.toInt()); });

    pauseTimer_.setSingleShot(true);
    pauseTimer_.setInterval(pauseMilliseconds);
    connect(&pauseTimer_, &QTimer::timeout, this, &UnlockView::endPause);

    // Changes of state go to refresh, which keeps the form and its cursor. Changes of the
    // available form or of colours go to rebuild.
    connect(&app_, &AppModel::unlockFailedChanged, this, &UnlockView::refresh);
    connect(&app_, &AppModel::busyChanged, this, &UnlockView::refresh);
    connect(&app_, &AppModel::unlockFinished, this, &UnlockView::attemptFinished);
    connect(&app_, &AppModel::biometricUnlockEnabledChanged, this, &UnlockView::rebuild);
    connect(&theme_, &ThemeManager::currentChanged, this, &UnlockView::rebuild);
    // Comes last because rebuild enables or disables the shortcuts created above.
    rebuild();
}

// Needs both a sensor that can be used now and the user's setting. The preference is not read when
// the first check fails.
bool UnlockView::canUseFingerprint() const {
    if (!app_.biometrics().canEvaluate()) return false;
    return app_.preferences().biometricUnlockEnabled();
}

// Removes the old form, builds the one that applies now and restores state and focus. It also runs
// from the constructor, when there is no old form yet.
void UnlockView::rebuild() {
    // A form switched by the keyboard, or restyled while typing, keeps the
    // keyboard on its main control.
    QWidget* focused = window()->focusWidget();
    // A window without a focus widget counts as focus in the form, so the keyboard gets a target
    // again. On the first run content_ is null and the focus is left alone.
    const bool hadFocus = content_ && (!focused || content_->isAncestorOf(focused));
    if (content_) {
        // A button of the old form may be what asked for the rebuild: it goes later.
        content_->hide();
        // Detaching takes the old form out of the view and its layout at once, though its deletion
        // waits for the event loop.
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    // These point into the old form. Each form sets just its own, and the null ones tell refresh,
    // setShake and focusMainControl which controls do not exist.
    passwordField_ = nullptr;
    fieldFrame_ = nullptr;
    shakeLayout_ = nullptr;
    errorLabel_ = nullptr;
    unlockButton_ = nullptr;
    fingerprintTile_ = nullptr;
    spinner_ = nullptr;

    content_ = new QWidget(this);
    if (showsFingerprintForm()) buildFingerprintForm(content_);
    else buildPasswordForm(content_);
    layout()->addWidget(content_);
    // With the fingerprint on offer the Unlock button has no Return key; Return
    // in the field still submits.
    const bool returnKey = showsFingerprintForm() || !canUseFingerprint();
    // Return is off in one case: the password form is showing although the fingerprint could be
    // used. It is on for the fingerprint form, and for the password form when that is the sole way
    // in.
    returnShortcut_->setEnabled(returnKey);
    enterShortcut_->setEnabled(returnKey);
    refresh();
    // Follows refresh, because Qt ignores setFocus on a disabled widget and refresh decides what
    // is enabled.
    if (hadFocus) focusMainControl();
}

// After a rebuild exactly one of these two exists, depending on the form.
void UnlockView::focusMainControl() {
    if (passwordField_) passwordField_->setFocus();
    else if (fingerprintTile_) fingerprintTile_->setFocus();
}

void UnlockView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing starts in the password field, as at start-up.
    if (!window()->focusWidget() || !isAncestorOf(window()->focusWidget())) focusMainControl();
}

// Builds a button that holds a column of labels, with a link below it that leads to the password
// form.
void UnlockView::buildFingerprintForm(QWidget* content) {
    const Palette& p = theme_.palette();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch(1);

    fingerprintTile_ = new QPushButton(content);
    fingerprintTile_->setObjectName(QStringLiteral("fingerprintTile"));
    fingerprintTile_->setCursor(Qt::PointingHandCursor);
    fingerprintTile_->setFixedWidth(300);
    auto* tile = new QVBoxLayout(fingerprintTile_);
    tile->setContentsMargins(0, 22, 0, 22);
    tile->setSpacing(10);
    tile->addWidget(symbolLabel(QStringLiteral("touchid"), 54, p.accent, fingerprintTile_), 0, Qt::AlignHCenter);
    tile->addWidget(styledLabel(QStringLiteral("Fingerprint to unlock"), QStringLiteral("primary"),
                                QStringLiteral("title3"), fingerprintTile_),
                    0, Qt::AlignHCenter);
    tile->addWidget(styledLabel(QStringLiteral("Tap here or use the sensor"), QStringLiteral("muted"),
                                QStringLiteral("footnote"), fingerprintTile_),
                    0, Qt::AlignHCenter);
    // The whole tile takes the click.
    for (QWidget* child : fingerprintTile_->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button takes its size hint from its own text and icon, not from a layout placed
    // inside it. Without this minimum the tile would be too low for its labels.
    fingerprintTile_->setMinimumHeight(tile->sizeHint().height());
    connect(fingerprintTile_, &QPushButton::clicked, this, &UnlockView::fingerprintTapped);
    column->addWidget(fingerprintTile_, 0, Qt::AlignHCenter);

    auto* instead = styledButton(QStringLiteral("Use master password instead"), QStringLiteral("link"), content);
    instead->setObjectName(QStringLiteral("usePasswordButton"));
    connect(instead, &QPushButton::clicked, this, &UnlockView::usePasswordInstead);
    column->addWidget(instead, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// Where the fingerprint can be used, the Unlock button is drawn as the lesser choice and a link
// back to the fingerprint form is added.
void UnlockView::buildPasswordForm(QWidget* content) {
    const Palette& p = theme_.palette();
    const bool fingerprint = canUseFingerprint();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addStretch(1);
    column->addWidget(symbolLabel(QStringLiteral("lock.fill"), 42, p.accentLight, content), 0, Qt::AlignHCenter);
    column->addWidget(styledLabel(QStringLiteral("Vault is locked"), QStringLiteral("primary"),
                                  QStringLiteral("title3"), content),
                      0, Qt::AlignHCenter);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(14);
    passwordField_ = new RevealableSecureField(QStringLiteral("Master password"), theme_, [this] { submit(); }, content);
    passwordField_->setObjectName(QStringLiteral("passwordField"));
    // Puts back text typed before a rebuild. This comes before the connection below, so restoring
    // it does not count as typing.
    passwordField_->setText(password_);
    // password_ follows the field, so submit and the state of the Unlock button depend on it and
    // not on the widget.
    connect(passwordField_, &RevealableSecureField::textChanged, this, [this](const QString& text) {
        password_ = text;
        refresh();
    });
    fieldFrame_ = framedField(passwordField_, content);
    fieldFrame_->setFixedWidth(300);
    // The field shakes inside a slightly wider holder, so the column stays put.
    auto* holder = new QWidget(content);
    // 300 for the field plus 8 on each side makes 316, and the margins set by setShake add up to
    // 16 at any offset, so the field keeps its width.
    holder->setFixedWidth(300 + 2 * shakeDistance);
    shakeLayout_ = new QHBoxLayout(holder);
    shakeLayout_->addWidget(fieldFrame_);
    // Gives the new layout its margins, and the present offset if the form was rebuilt in the
    // middle of a shake.
    setShake(shakeOffset_);
    stack->addWidget(holder, 0, Qt::AlignHCenter);

    errorLabel_ = styledLabel(QStringLiteral("Incorrect password."), QStringLiteral("danger"),
                              QStringLiteral("footnote"), content);
    stack->addWidget(errorLabel_, 0, Qt::AlignHCenter);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    unlockButton_ = styledButton(QStringLiteral("Unlock"), fingerprint ? QStringLiteral("bordered") : QStringLiteral("prominent"),
                                 content);
    unlockButton_->setObjectName(QStringLiteral("unlockButton"));
    unlockButton_->setFixedWidth(300);
    connect(unlockButton_, &QPushButton::clicked, this, &UnlockView::submit);
    spinner_ = new BusySpinner(content);
    spinner_->setColor(p.accent);
    // Holds its place while hidden, so the button stays centred.
    QSizePolicy spinnerPolicy = spinner_->sizePolicy();
    spinnerPolicy.setRetainSizeWhenHidden(true);
    spinner_->setSizePolicy(spinnerPolicy);
    spinner_->hide();
    buttonRow->addStretch(1);
    // Balances the spinner on the other side of the button. A spinner 20 wide with a spacing of 8
    // takes 28 on the right, so 28 is reserved on the left.
    buttonRow->addSpacing(spinner_->width() + buttonRow->spacing());
    buttonRow->addWidget(unlockButton_);
    buttonRow->addWidget(spinner_);
    buttonRow->addStretch(1);
    stack->addLayout(buttonRow);
    column->addLayout(stack);

    if (fingerprint) {
        auto* instead = styledButton(QStringLiteral("Use fingerprint instead"), QStringLiteral("link"), content);
        instead->setObjectName(QStringLiteral("useFingerprintButton"));
        connect(instead, &QPushButton::clicked, this, &UnlockView::useFingerprintInstead);
        column->addWidget(instead, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

// Brings the controls in line with the model and the typed text. It can run at any time, since
// controls the present form lacks are null and skipped.
void UnlockView::refresh() {
    const bool failed = app_.unlockFailed();
    // The pause holds back the next check only: the field and the button
    // stay usable, so keys typed meanwhile are kept.
    const bool busy = app_.busy();
    // After a failed attempt, typing goes on where it was.
    if (busy) focus_.begin();
    if (errorLabel_) errorLabel_->setVisible(failed);
    if (fieldFrame_) setFieldOutlineDanger(fieldFrame_, failed);
    if (passwordField_) passwordField_->setEnabled(!busy);
    if (unlockButton_) unlockButton_->setEnabled(!busy && !password_.isEmpty());
    if (spinner_) spinner_->setVisible(busy);
    if (fingerprintTile_) fingerprintTile_->setEnabled(!busy);
    // Comes after the controls are enabled again, so they can accept the focus. The cast gives
    // both branches of the choice the common type QWidget*.
    if (!busy) focus_.end(passwordField_ ? static_cast<QWidget*>(passwordField_) : fingerprintTile_);
}

// Reached from the button, the shortcuts, the field's own Return and endPause, so the guards sit
// here. attempting_ takes the result of unlock and marks the attempt as one started from the
// password form, which attemptFinished relies on.
void UnlockView::submit() {
    if (password_.isEmpty() || app_.busy()) return;
    if (paused_) {
        // Checked with what the field holds when the pause ends.
        submitAfterPause_ = true;
        return;
    }
    // Exactly as typed: nothing is trimmed.
    attempting_ = app_.unlock(password_);
}

// paused_ is cleared first, or submit would just note the request again. Several presses during a
// pause lead to one attempt, and none is made if the field is empty by then.
void UnlockView::endPause() {
    paused_ = false;
    refresh();
    if (std::exchange(submitAfterPause_, false)) submit();
}

void UnlockView::attemptFinished(AppModel::OpenOutcome outcome) {
    // The fingerprint path does not set attempting_, so its outcomes neither clear a typed
    // password nor count as a failure here. The exchange also makes each attempt count once.
    if (!std::exchange(attempting_, false)) return;
    if (outcome == AppModel::OpenOutcome::opened) {
        password_.clear();
        return;
    }
    // Any other outcome says nothing about the password, so the text and the count stay as they
    // are.
    if (outcome != AppModel::OpenOutcome::failed) return;
    ++failures_;
    password_.clear();
    if (passwordField_) {
        // The field reports this change through textChanged, which sets password_ to the same
        // empty text and refreshes the form.
        passwordField_->setText(QString());
        // The emptied field is where the next try is typed, whatever was pressed.
        passwordField_->setFocus();
    }
    shake();
    // Slows guessing at the keyboard without freezing the application.
    if (failures_ >= failuresBeforePause) {
        // From here until the timer fires, submit holds requests back instead of passing them to
        // the model.
        paused_ = true;
        pauseTimer_.start();
    }
    refresh();
}

// Stopping first lets a second failure restart a shake still under way. The offset is set directly
// so the jump shows without waiting for the animation's first step.
void UnlockView::shake() {
    shakeAnimation_->stop();
    setShake(shakeDistance);
    shakeAnimation_->start();
}

// Moves the field by shifting width from one margin to the other: offset 8 gives 16 and 0, offset
// 0 gives 8 and 8, and -3, in the swing past rest, gives 5 and 11. The offset is stored even when
// the fingerprint form has no layout to move.
void UnlockView::setShake(int offset) {
    shakeOffset_ = offset;
    if (shakeLayout_) shakeLayout_->setContentsMargins(shakeDistance + offset, 0, shakeDistance - offset, 0);
}

void UnlockView::fingerprintTapped() {
    if (app_.busy()) return;
    app_.unlockWithBiometrics();
}

// Runs inside the click of a button that rebuild discards, which works because the old form is
// deleted later and not on the spot.
void UnlockView::usePasswordInstead() {
    showPassword_ = true;
    rebuild();
}

// Asks for the fingerprint at once, sparing the user a tap on the tile. The rebuild comes first,
// so busy and failed states from the request reach the new form.
void UnlockView::useFingerprintInstead() {
    showPassword_ = false;
    rebuild();
    app_.unlockWithBiometrics();
}

}  // namespace orrindel
