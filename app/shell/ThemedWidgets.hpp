#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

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

}  // namespace orrindel
