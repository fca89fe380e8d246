#include <app/sftp-panes/RenameField.hpp>

#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QTimer>

namespace orrindel {

namespace {

// The line edit draws its caret in its text colour; this field draws its
// own in the caret colour, so the built-in one has no width.
class NoBuiltInCaret final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

constexpr int caretWidth = 1;

}  // namespace

RenameField::RenameField(const QString& text, const QColor& textColor, const QColor& caretColor, QWidget* parent)
    : QLineEdit(text, parent), caretColor_(caretColor) {
    setObjectName(QStringLiteral("renameField"));
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    auto* style = new NoBuiltInCaret;
    style->setParent(this);
    setStyle(style);
    setStyleSheet(QStringLiteral("QLineEdit#renameField { background: transparent; border: none; padding: 0px; "
                                 "color: %1; }")
                      .arg(textColor.name(QColor::HexRgb)));
    connect(this, &QLineEdit::textEdited, this, [this](const QString& edited) {
        if (!callbacks_.onEdited) return;
        const auto running = callbacks_.onEdited;
        running(edited);
    });
}

void RenameField::showText(const QString& text) {
    if (text != this->text()) setText(text);
}

void RenameField::fire(const std::function<void()>& callback) const {
    // A copy runs: the callback may replace the callbacks, or close the field.
    if (!callback) return;
    const std::function<void()> running = callback;
    running();
}

bool RenameField::event(QEvent* event) {
    // Escape never reaches the line edit (nor, through it, a dialog).
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void RenameField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        fire(callbacks_.onCancel);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        fire(callbacks_.onCommit);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void RenameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
    fire(callbacks_.onCommit);
}

void RenameField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || window()->focusWidget() == this) return;
        setFocus(Qt::OtherFocusReason);
        deselect();
        setCursorPosition(static_cast<int>(text().size()));
    });
}

void RenameField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!hasFocus()) return;
    const QRect around = cursorRect();
    QPainter painter(this);
    // The caret's column is the middle of the cursor rectangle, rounded up.
    painter.fillRect(QRect(around.center().x() + 1, around.top(), caretWidth, around.height()), caretColor_);
}

}  // namespace orrindel
