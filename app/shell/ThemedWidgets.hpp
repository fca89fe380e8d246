#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace orrindel {

// A plain-text label (never rich text) in a tone and text style of the theme's
// style sheet (see themeStyleSheet).
QLabel* styledLabel(const QString& text, const QString& tone, const QString& textStyle, QWidget* parent = nullptr);

// A push button in one of the style sheet's button styles.
QPushButton* styledButton(const QString& text, const QString& buttonStyle, QWidget* parent = nullptr);

class ThemeManager;

// The field of the host and key forms: a caption-font title in the muted tone
// above the control, which sits 8 in from the edges of a rounded box (radius
// 8) filled with the theme's field background and outlined in its subtle
// border colour. The outline turns to the accent while the control holds the
// keyboard focus. Colours are read from the current theme at each paint.
class LabeledField final : public QWidget {
public:
    LabeledField(const QString& title, QWidget* control, ThemeManager& theme, QWidget* parent = nullptr);

    QLabel* titleLabel() const noexcept { return title_; }
    QWidget* control() const noexcept { return control_; }
    // The rounded box around the control.
    QWidget* box() const noexcept { return box_; }

private:
    QLabel* title_;
    QWidget* control_;
    QWidget* box_;
};

}  // namespace orrindel
