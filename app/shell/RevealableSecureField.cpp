/*
 * Wraps a line edit and an eye button into one password input, and supplies the frame it is laid
 * in. Clicking the eye goes through setRevealed, which switches the echo mode and then has
 * refreshEye redraw the button; a theme change calls refreshEye too, because the icon is tinted
 * with a palette colour. Edits are passed on through the widget's own textChanged signal.
 */
#include <app/shell/RevealableSecureField.hpp>

#include <app/platform/Icons.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/shell/ThemeStyle.hpp>

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace orrindel {

RevealableSecureField::RevealableSecureField(const QString& placeholder, ThemeManager& theme,
                                             std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), theme_(theme), input_(new QLineEdit(this)), eye_(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    input_->setObjectName(QStringLiteral("revealableInput"));
    input_->setPlaceholderText(placeholder);
    input_->setEchoMode(QLineEdit::Password);
    input_->setFrame(false);
    eye_->setObjectName(QStringLiteral("eyeButton"));
    eye_->setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a click leaves the focus, and so the caret, in the input.
    eye_->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(input_, 1, Qt::AlignVCenter);
    layout->addWidget(eye_, 0, Qt::AlignVCenter);
    setFocusProxy(input_);

    connect(input_, &QLineEdit::textChanged, this, &RevealableSecureField::textChanged);
    connect(eye_, &QToolButton::clicked, this, [this] { setRevealed(!revealed_); });
    // Calling an empty std::function throws, so Return is connected only when there is something
    // to run.
    if (onSubmit) connect(input_, &QLineEdit::returnPressed, this, [onSubmit = std::move(onSubmit)] { onSubmit(); });
    connect(&theme_, &ThemeManager::currentChanged, this, &RevealableSecureField::refreshEye);
    refreshEye();
}

QString RevealableSecureField::text() const { return input_->text(); }

void RevealableSecureField::setText(const QString& text) {
    // QLineEdit::setText moves the cursor to the end and clears the undo history, so setting the
    // same text again must not reach it.
    if (input_->text() != text) input_->setText(text);
}

void RevealableSecureField::setRevealed(bool revealed) {
    if (revealed == revealed_) return;
    revealed_ = revealed;
    input_->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
    refreshEye();
}

void RevealableSecureField::refreshEye() {
    eye_->setIcon(symbolIcon(revealed_ ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 16,
                             theme_.palette().textFaint));
    eye_->setIconSize(QSize(16, 16));
    eye_->setToolTip(revealed_ ? QStringLiteral("Hide") : QStringLiteral("Show"));
    eye_->setAccessibleName(revealed_ ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
}

// Adding the field to the layout makes the frame its parent, so the field is destroyed with the
// frame.
QFrame* framedField(QWidget* field, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("fieldFrame"));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(field);
    return frame;
}

void setFieldOutlineDanger(QFrame* frame, bool danger) {
    setStyleProperty(frame, "outline", danger ? QStringLiteral("danger") : QString());
}

}  // namespace orrindel
