#include <app/shell/ThemedWidgets.hpp>

#include <app/shell/ThemeManager.hpp>
#include <app/shell/ThemeStyle.hpp>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace orrindel {

namespace {

constexpr int fieldPadding = 8;
constexpr qreal fieldRadius = 8;
constexpr int titleGap = 4;

class FieldBox final : public QWidget {
public:
    explicit FieldBox(ThemeManager& theme) : theme_(theme) {
        connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (holds(old) || holds(now)) update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& palette = theme_.palette();
        const bool focused = holds(QApplication::focusWidget());
        const qreal pen = focused ? 2.0 : 1.0;
        const QRectF outline = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        QPainterPath shape;
        shape.addRoundedRect(outline, fieldRadius, fieldRadius);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, palette.fieldBackground);
        painter.strokePath(shape, QPen(focused ? palette.accent : palette.borderSubtle, pen));
    }

private:
    bool holds(const QWidget* widget) const { return widget != nullptr && (widget == this || isAncestorOf(widget)); }

    ThemeManager& theme_;
};

}  // namespace

QLabel* styledLabel(const QString& text, const QString& tone, const QString& textStyle, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (!tone.isEmpty()) label->setProperty("tone", tone);
    if (!textStyle.isEmpty()) label->setProperty("textStyle", textStyle);
    return label;
}

QPushButton* styledButton(const QString& text, const QString& buttonStyle, QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Button texts are ours, but an ampersand must still show as itself.
    button->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    button->setProperty("buttonStyle", buttonStyle);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

LabeledField::LabeledField(const QString& title, QWidget* control, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      title_(styledLabel(title, QStringLiteral("muted"), QStringLiteral("caption"))),
      control_(control),
      box_(new FieldBox(theme)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(titleGap);
    layout->addWidget(title_);
    auto* inner = new QVBoxLayout(box_);
    inner->setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
    inner->addWidget(control_);
    layout->addWidget(box_);
    title_->setBuddy(control_);
    if (control_->accessibleName().isEmpty()) control_->setAccessibleName(title);
}

}  // namespace orrindel
