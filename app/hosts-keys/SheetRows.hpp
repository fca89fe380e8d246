#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace orrindel {

struct Palette;

// The top and bottom rows of a sheet: a title with a close button, and
// Cancel beside the primary button. Both close buttons reject the sheet;
// Return presses the primary button only (and only while it is enabled),
// Escape cancels.
struct SheetHeader {
    QHBoxLayout* row;
    QLabel* title;
    QPushButton* close;
};
SheetHeader makeSheetHeader(const QString& title, QDialog& sheet);

struct SheetButtons {
    QHBoxLayout* row;
    QPushButton* cancel;
    QPushButton* primary;
};
SheetButtons makeSheetButtons(const QString& primaryTitle, QDialog& sheet);

// A sheet's own style: the raised surface behind it (the sheet's object name
// selects it) and a ring around the focused button, which the application's
// button styles do not draw.
QString sheetStyleSheet(const QString& objectName, const Palette& palette);

}  // namespace orrindel
