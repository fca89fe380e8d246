#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace orrindel {

// A plain-text label (never rich text) in a tone and text style of the theme's
// style sheet (see themeStyleSheet).
QLabel* styledLabel(const QString& text, const QString& tone, const QString& textStyle, QWidget* parent = nullptr);

// A push button in one of the style sheet's button styles.
QPushButton* styledButton(const QString& text, const QString& buttonStyle, QWidget* parent = nullptr);

}  // namespace orrindel
