#pragma once

#include <QString>
#include <QWidget>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orrindel {

class ThemeManager;

// A plain-text label (never rich text) in a tone and text style of the theme's
// style sheet (see themeStyleSheet).
QLabel* styledLabel(const QString& text, const QString& tone, const QString& textStyle, QWidget* parent = nullptr);

// A push button in one of the style sheet's button styles.
QPushButton* styledButton(const QString& text, const QString& buttonStyle, QWidget* parent = nullptr);

// The one form of every sheet: a window-modal dialog of a fixed width on the
// raised surface, its content in a column with a margin of 20, opening with
// a header row (sheetHeader) and closing with a button row
// (sheetClosingRow). Escape rejects the sheet, Return presses its default
// button.

// Dresses `sheet` and gives it its column, with `spacing` between elements.
QVBoxLayout* sheetColumn(QDialog& sheet, int width, int spacing);

// The title in the title-3 style, after `symbol` when one is given, and a
// borderless close button showing "xmark" that rejects the sheet. The close
// button takes no keyboard focus: Escape does the same, and the first field
// keeps the focus when the sheet opens.
QHBoxLayout* sheetHeader(QDialog& sheet, const QString& title, ThemeManager& theme, const QString& symbol = {});

// A flexible space, then the dismissing button ("Cancel", "Done") that
// rejects the sheet, then the primary action. A prominent primary is the
// default button (Return); a bordered one (a destructive action) is not.
struct SheetClosingRow {
    QHBoxLayout* layout;
    QPushButton* dismiss;
    QPushButton* primary;
};
enum class PrimaryStyle { prominent, bordered };
SheetClosingRow sheetClosingRow(QDialog& sheet, const QString& dismissText, const QString& primaryText,
                                PrimaryStyle style = PrimaryStyle::prominent);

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
