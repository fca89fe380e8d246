#pragma once

#include <QString>
#include <QStringList>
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

// A button in the link style at the caption size, for actions beside a
// field's title or a section's caption. Not a default button.
QPushButton* linkButton(const QString& text, QWidget* parent = nullptr);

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
// border colour; the application's focus ring goes around the box while the
// control holds the keyboard focus. Colours are read from the current theme
// at each paint.
class LabeledField final : public QWidget {
public:
    LabeledField(const QString& title, QWidget* control, ThemeManager& theme, QWidget* parent = nullptr);

    QLabel* titleLabel() const noexcept { return title_; }
    QWidget* control() const noexcept { return control_; }
    // Puts a widget (a link-styled button) at the right end of the title's
    // row, 8 after the previous one.
    void addTitleAccessory(QWidget* accessory);
    // The rounded box around the control.
    QWidget* box() const noexcept { return box_; }

private:
    QLabel* title_;
    QWidget* control_;
    QWidget* box_;
    QHBoxLayout* titleRow_ = nullptr;
};

// A row of mutually exclusive choices drawn as one rounded control, the
// chosen one filled with the accent. One keyboard stop: Left and Right (and
// Home, End) choose; the focus shows as an accent outline. currentChanged
// reports changes the user makes, never those of setCurrentIndex.
class SegmentedControl final : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& segments, ThemeManager& theme, QWidget* parent = nullptr);

    int count() const noexcept { return static_cast<int>(segments_.size()); }
    int currentIndex() const noexcept { return current_; }
    void setCurrentIndex(int index);
    QString segmentText(int index) const { return segments_.value(index); }
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void choose(int index);

    QStringList segments_;
    ThemeManager& theme_;
    int current_ = 0;
};

}  // namespace orrindel
