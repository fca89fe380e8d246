/*
 * Shows the form that takes a new master password and passes it to the AppModel, which does the
 * slow work elsewhere. Edits in either field, busy changes and theme changes all lead to refresh,
 * which derives the strength display, the outline and the enabled controls from the current state.
 * The button and the Return keys lead to create; the outcome arrives later in creationFinished,
 * and creating_ links the two. Success changes nothing here, since the model's phase carries it.
 */
#include <app/shell/FirstRunView.hpp>

#include <app/platform/Icons.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/PasswordStrength.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/StrengthBar.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace orrindel {

namespace {

// Both sides are brought to Unicode form C first, so an é entered as one code point equals an e
// followed by a combining accent. A plain comparison would reject two entries that look the same
// on screen.
bool canonicallyEqual(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

}  // namespace

// The length goes through graphemeCount because QString::size() counts UTF-16 units, where a
// single emoji can already count as two.
bool canCreateVault(const QString& password, const QString& confirm) {
    return graphemeCount(password) >= minimumMasterPasswordLength && !isCommonPassword(password) &&
           canonicallyEqual(password, confirm);
}

FirstRunView::FirstRunView(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), app_(app), theme_(theme), focus_(*this) {
    setObjectName(QStringLiteral("screen"));
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(22);
    column->addStretch(1);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(10);
    symbol_ = new QLabel(this);
    heading->addWidget(symbol_, 0, Qt::AlignHCenter);
    heading->addWidget(styledLabel(QStringLiteral("Create your vault"), QStringLiteral("primary"),
                                   QStringLiteral("title2"), this),
                       0, Qt::AlignHCenter);
    auto* subtitle = styledLabel(QStringLiteral("One master password protects everything, encrypted on this computer."),
                                 QStringLiteral("secondary"), QStringLiteral("callout"), this);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    heading->addWidget(subtitle);
    column->addLayout(heading);

    auto* form = new QWidget(this);
    form->setFixedWidth(360);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(12);

    passwordField_ = new RevealableSecureField(QStringLiteral("Master password"), theme_, {}, form);
    passwordField_->setObjectName(QStringLiteral("passwordField"));
    formLayout->addWidget(framedField(passwordField_, form));

    auto* strengthRow = new QWidget(form);
    strengthRow->setFixedHeight(14);
    auto* strengthLayout = new QHBoxLayout(strengthRow);
    strengthLayout->setContentsMargins(0, 0, 0, 0);
    strengthLayout->setSpacing(8);
    strengthBar_ = new StrengthBar(strengthRow);
    strengthLabel_ = styledLabel(QStringLiteral(" "), QStringLiteral("muted"), QStringLiteral("caption"), strengthRow);
    strengthLabel_->setFixedWidth(44);
    strengthLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    strengthLayout->addWidget(strengthBar_, 1, Qt::AlignVCenter);
    strengthLayout->addWidget(strengthLabel_);
    formLayout->addWidget(strengthRow);

    confirmField_ = new RevealableSecureField(QStringLiteral("Confirm password"), theme_, {}, form);
    confirmField_->setObjectName(QStringLiteral("confirmField"));
    confirmFrame_ = framedField(confirmField_, form);
    formLayout->addWidget(confirmFrame_);

    auto* hint = styledLabel(QStringLiteral("At least %1 characters. There is no recovery — this password never "
                                            "leaves your computer.")
                                 .arg(minimumMasterPasswordLength),
                             QStringLiteral("muted"), QStringLiteral("footnote"), form);
    hint->setWordWrap(true);
    formLayout->addWidget(hint);

    // The box is made only if a check is possible at this moment. Later code therefore tests the
    // pointer before using it.
    if (app_.biometrics().canEvaluate()) {
        fingerprintCheck_ = new QCheckBox(QStringLiteral("Unlock with fingerprint"), form);
        fingerprintCheck_->setChecked(true);
        fingerprintCheck_->setProperty("tone", QStringLiteral("secondary"));
        formLayout->addWidget(fingerprintCheck_);
    }
    // Centred between stretches rather than by alignment: the column then
    // measures the wrapped hint at the form's own width, not its own, and
    // never gives the form less height than it needs.
    auto* formRow = new QHBoxLayout;
    formRow->addStretch(1);
    formRow->addWidget(form);
    formRow->addStretch(1);
    column->addLayout(formRow);

    errorLabel_ = styledLabel(QString(), QStringLiteral("danger"), QStringLiteral("footnote"), this);
    errorLabel_->setAlignment(Qt::AlignHCenter);
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    createButton_ = styledButton(QStringLiteral("Create vault"), QStringLiteral("prominent"), this);
    createButton_->setObjectName(QStringLiteral("createButton"));
    // The same width as the form, and both are centred, so their edges line up.
    createButton_->setFixedWidth(360);
    spinner_ = new BusySpinner(this);
    // Holds its place while hidden, so the button stays centred.
    QSizePolicy spinnerPolicy = spinner_->sizePolicy();
    spinnerPolicy.setRetainSizeWhenHidden(true);
    spinner_->setSizePolicy(spinnerPolicy);
    spinner_->hide();
    buttonRow->addStretch(1);
    buttonRow->addWidget(createButton_);
    buttonRow->addWidget(spinner_);
    buttonRow->addStretch(1);
    // Balances the spinner on the other side. Index 1 lies between the left stretch and the
    // button, and the space equals the spinner's width plus the gap of 8 in front of it, so the
    // button has equal room left and right.
    buttonRow->insertSpacing(1, spinner_->width() + buttonRow->spacing());
    column->addLayout(buttonRow);
    column->addStretch(1);

    // Qt reports the main Return key and the keypad's Enter as different keys. The context limits
    // both shortcuts to times when the focus is within this view.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &FirstRunView::create);
    }
    connect(createButton_, &QPushButton::clicked, this, &FirstRunView::create);
    connect(passwordField_, &RevealableSecureField::textChanged, this, &FirstRunView::refresh);
    connect(confirmField_, &RevealableSecureField::textChanged, this, &FirstRunView::refresh);
    connect(&app_, &AppModel::busyChanged, this, &FirstRunView::refresh);
    connect(&app_, &AppModel::vaultCreationFinished, this, &FirstRunView::creationFinished);
    connect(&theme_, &ThemeManager::currentChanged, this, &FirstRunView::applyTheme);
    // Must come last: it ends in refresh, which uses the fields, the frame, the button and the
    // spinner. It also gives the button its first enabled state.
    applyTheme();
}

bool FirstRunView::canCreate() const { return canCreateVault(passwordField_->text(), confirmField_->text()); }

// An empty confirmation is not marked, so the form does not start out red. A partial one is: "ab"
// against "abcd" is outlined until the rest is typed.
bool FirstRunView::confirmOutlineDanger() const {
    const QString confirm = confirmField_->text();
    return !confirm.isEmpty() && !canonicallyEqual(confirm, passwordField_->text());
}

// The shortcuts stay active while the button is disabled, so its conditions are tested here again.
void FirstRunView::create() {
    if (!canCreate() || app_.busy()) return;
    // A hidden checkbox never leads to enrolment.
    const bool fingerprint =
        fingerprintCheck_ && fingerprintCheck_->isChecked() && app_.biometrics().canEvaluate();
    // False when the model started nothing, so no outcome is then awaited. The flag is set after
    // the call returns, which relies on vaultCreationFinished arriving later and not during the
    // call.
    creating_ = app_.createVault(passwordField_->text(), fingerprint);
}

void FirstRunView::creationFinished(AppModel::OpenOutcome outcome) {
    // Reads and clears the flag in one step, so an outcome is handled once per request and one
    // this view did not ask for is ignored.
    if (!std::exchange(creating_, false)) return;
    // An interrupted creation shows no error: the screen was locked meanwhile and the vault was
    // left locked.
    if (outcome != AppModel::OpenOutcome::failed) return;
    errorLabel_->setText(QStringLiteral("Couldn’t create the vault. Please try again."));
    errorLabel_->show();
}

void FirstRunView::refresh() {
    const Palette& p = theme_.palette();
    const QString password = passwordField_->text();
    const double score = passwordStrength(password);
    const StrengthRating rating = strengthRating(score);
    const QColor fill = rating == StrengthRating::weak   ? p.dangerText
                        : rating == StrengthRating::fair ? p.reconnecting
                                                         : p.connected;
    strengthBar_->setScore(score, fill, p.borderSubtle);
    // A rating is computed for an empty field too, so its word is replaced by a blank.
    strengthLabel_->setText(password.isEmpty() ? QStringLiteral(" ") : strengthWord(rating));
    setFieldOutlineDanger(confirmFrame_, confirmOutlineDanger());

    // While the key is derived nothing can be edited or pressed; afterwards
    // the keyboard is where it was.
    const bool busy = app_.busy();
    // Comes before the fields are disabled, because Qt takes the focus away from a widget that
    // becomes disabled.
    if (busy) focus_.begin();
    passwordField_->setEnabled(!busy);
    confirmField_->setEnabled(!busy);
    if (fingerprintCheck_) fingerprintCheck_->setEnabled(!busy);
    createButton_->setEnabled(!busy && canCreate());
    spinner_->setVisible(busy);
    // Comes after the fields are enabled, since a disabled widget cannot take the focus. Each edit
    // also passes here, so end is often called without a begin before it.
    if (!busy) focus_.end(passwordField_);
}

void FirstRunView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing starts in the password field, as at start-up.
    if (!window()->focusWidget() || !isAncestorOf(window()->focusWidget())) passwordField_->setFocus();
}

// The pixmap and icon have their colours drawn in, so a theme change has to make them anew.
// refresh follows because the strength bar takes its colours from the palette as well.
void FirstRunView::applyTheme() {
    const Palette& p = theme_.palette();
    symbol_->setPixmap(symbolPixmap(QStringLiteral("lock.shield.fill"), 46, p.accentLight, devicePixelRatioF()));
    if (fingerprintCheck_) fingerprintCheck_->setIcon(symbolIcon(QStringLiteral("touchid"), 16, p.textSecondary));
    spinner_->setColor(p.accent);
    refresh();
}

}  // namespace orrindel
