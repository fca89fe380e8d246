#include <app/ui/RevealableSecureField.hpp>

#include <app/platform/Icons.hpp>
#include <app/ui/PasswordBytes.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QAction>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace orrindel {

namespace {

// Characters the text's buffer and the undo history hold before either
// grows; far beyond a typed password or passphrase.
constexpr qsizetype room = 256;

// An empty text with room for that many characters.
QString emptyWithRoom(qsizetype characters) {
    QString text;
    text.reserve(characters);
    return text;
}

}  // namespace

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
    // A borderless button: clicked, never tabbed to.
    eye_->setFocusPolicy(Qt::NoFocus);
    input_->installEventFilter(this);
    layout->addWidget(input_, 1, Qt::AlignVCenter);
    layout->addWidget(eye_, 0, Qt::AlignVCenter);
    setFocusProxy(input_);

    forget();
    connect(input_, &QLineEdit::textChanged, this, &RevealableSecureField::countEdit);
    connect(input_, &QLineEdit::textChanged, this, &RevealableSecureField::textChanged);
    connect(eye_, &QToolButton::clicked, this, [this] { setRevealed(!revealed_); });
    if (onSubmit) connect(input_, &QLineEdit::returnPressed, this, [onSubmit = std::move(onSubmit)] { onSubmit(); });
    connect(&theme_, &ThemeManager::currentChanged, this, &RevealableSecureField::refreshEye);
    refreshEye();
}

RevealableSecureField::~RevealableSecureField() { forget(); }

QString RevealableSecureField::text() const { return input_->text(); }

void RevealableSecureField::setText(const QString& text) {
    if (input_->text() == text) return;
    if (text.isEmpty()) {
        clear();
        return;
    }
    forget();
    QString copy = emptyWithRoom(std::max(room, 2 * text.size()));
    copy.append(text);
    // The input shares the copy's buffer, with its room, once the copy goes.
    input_->setText(copy);
}

void RevealableSecureField::setSecret(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    setText(text);
    wipeText(text);
}

void RevealableSecureField::clear() {
    const bool hadText = !input_->text().isEmpty();
    forget();
    if (hadText) emit textChanged(QString());
}

void RevealableSecureField::forget() {
    const QSignalBlocker quiet(input_);
    QString current = input_->text();
    wipeText(current);
    // Dropping the history keeps its storage: filler typed into it now
    // overwrites the records of what was typed, from the first one on, and
    // leaves the storage that size for next time.
    input_->setText(QString());
    input_->insert(QString(std::max(room, records_), QLatin1Char(' ')));
    input_->setText(emptyWithRoom(room));
    records_ = 0;
    lastLength_ = 0;
}

void RevealableSecureField::countEdit(const QString& text) {
    // An edit writes a record per character it adds or removes, and
    // perhaps one that separates it from the edit before.
    records_ += std::abs(text.size() - lastLength_) + 1;
    lastLength_ = text.size();
}

void RevealableSecureField::setRevealed(bool revealed) {
    if (revealed == revealed_) return;
    revealed_ = revealed;
    input_->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
    refreshEye();
}

bool RevealableSecureField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != input_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ContextMenu) {
        // The Menu key arrives as a context-menu event from the keyboard.
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        popUpContextMenu(menuEvent->reason() == QContextMenuEvent::Keyboard ? textCursorPosition()
                                                                             : menuEvent->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            popUpContextMenu(textCursorPosition());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RevealableSecureField::popUpContextMenu(const QPoint& globalPos) {
    QMenu* menu = input_->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* reveal = menu->addAction(revealed_ ? QStringLiteral("Hide") : QStringLiteral("Show"));
    connect(reveal, &QAction::triggered, this, [this] { setRevealed(!revealed_); });
    menu->popup(globalPos);
}

QPoint RevealableSecureField::textCursorPosition() const {
    const QRect cursor = input_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return input_->mapToGlobal(cursor.bottomLeft());
}

void RevealableSecureField::refreshEye() {
    eye_->setIcon(symbolIcon(revealed_ ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 16,
                             theme_.palette().textFaint));
    eye_->setIconSize(QSize(16, 16));
    eye_->setToolTip(revealed_ ? QStringLiteral("Hide") : QStringLiteral("Show"));
    eye_->setAccessibleName(revealed_ ? QStringLiteral("Hide password") : QStringLiteral("Show password"));
}

QFrame* framedField(QWidget* field, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("fieldFrame"));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(field);
    // As tall as the field asks, never less: a squeezed field cuts descenders.
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return frame;
}

void setFieldOutlineDanger(QFrame* frame, bool danger) {
    setStyleProperty(frame, "outline", danger ? QStringLiteral("danger") : QString());
}

}  // namespace orrindel
