#include <app/shell/ThemedWidgets.hpp>

#include <app/shell/ThemeStyle.hpp>

#include <QLabel>
#include <QPushButton>

namespace orrindel {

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

}  // namespace orrindel
