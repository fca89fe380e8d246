/*
 * Builds the shared pieces of the themed forms: labels, buttons, the parts of a sheet, and a
 * titled field in a rounded box. Labels and buttons carry dynamic properties that the application
 * style sheet selects on, so they follow a theme change without code here. Icons and the field box
 * are painted with palette colours, so they listen to the theme's currentChanged signal instead. A
 * sheet is put together by calling sheetColumn first and adding the header and closing row to the
 * column it returns. Most widgets start without a parent and are adopted once their layout is
 * installed in a widget.
 */
#include <app/shell/ThemedWidgets.hpp>

#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/shell/ThemeStyle.hpp>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace orrindel {

namespace {

constexpr int sheetMargin = 20;
constexpr int closeSymbolSize = 14;
constexpr int titleSymbolSize = 20;
constexpr int fieldPadding = 8;
constexpr qreal fieldRadius = 8;
constexpr int titleGap = 4;

// Paints the rounded background and outline around a field. It keeps no colours of its own, so a
// repaint is enough after a theme or focus change.
class FieldBox final : public QWidget {
public:
    explicit FieldBox(ThemeManager& theme) : theme_(theme) {
        connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
        // focusChanged reports each focus move in the application. The box repaints when either
        // end of the move lies inside it, which covers both gaining and losing the accent outline.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (holds(old) || holds(now)) update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& palette = theme_.palette();
        const bool focused = holds(QApplication::focusWidget());
        const qreal pen = focused ? 2.0 : 1.0;
        // A stroke is centred on its path, so the path is moved in by half the pen width to keep
        // the line inside the widget. With a pen of 2 and a box 100 wide, the path runs from 1 to
        // 99 and the stroke covers 0 to 100.
        const QRectF outline = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        QPainterPath shape;
        shape.addRoundedRect(outline, fieldRadius, fieldRadius);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, palette.fieldBackground);
        painter.strokePath(shape, QPen(focused ? palette.accent : palette.borderSubtle, pen));
    }

private:
    // Null stands for no focus widget, as when the application loses the focus, and counts as
    // outside.
    bool holds(const QWidget* widget) const { return widget != nullptr && (widget == this || isAncestorOf(widget)); }

    // Read at each paint, so the manager must outlive the box.
    ThemeManager& theme_;
};

}  // namespace

// An empty tone or text style leaves that property unset, so none of the sheet's rules for it
// match and the general QLabel colour applies.
QLabel* styledLabel(const QString& text, const QString& tone, const QString& textStyle, QWidget* parent) {
    auto* label = new QLabel(parent);
    setPlainText(*label, text);
    if (!tone.isEmpty()) label->setProperty("tone", tone);
    if (!textStyle.isEmpty()) label->setProperty("textStyle", textStyle);
    return label;
}

QPushButton* styledButton(const QString& text, const QString& buttonStyle, QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Button texts are ours, but an ampersand must still show as itself.
    button->setText(plainActionText(text));
    button->setProperty("buttonStyle", buttonStyle);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Installs the column as the sheet's own layout. A widget takes one layout, so call this once per
// sheet and before adding the other parts.
QVBoxLayout* sheetColumn(QDialog& sheet, int width, int spacing) {
    sheet.setWindowModality(Qt::WindowModal);
    // Matches the selector QDialog[sheetForm="true"], which gives the sheet its raised background.
    sheet.setProperty("sheetForm", true);
    sheet.setFixedWidth(width);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
    column->setSpacing(spacing);
    return column;
}

// The returned layout has no parent yet. The caller adds it to the sheet's column, and this also
// gives its widgets their parent.
QHBoxLayout* sheetHeader(QDialog& sheet, const QString& title, ThemeManager& theme, const QString& symbol) {
    auto* header = new QHBoxLayout;
    QLabel* titleSymbol = nullptr;
    if (!symbol.isEmpty()) {
        titleSymbol = new QLabel;
        header->addWidget(titleSymbol);
    }
    header->addWidget(styledLabel(title, QStringLiteral("primary"), QStringLiteral("title3")));
    header->addStretch(1);
    QPushButton* close = styledButton({}, QStringLiteral("link"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setFocusPolicy(Qt::NoFocus);
    QObject::connect(close, &QPushButton::clicked, &sheet, &QDialog::reject);
    header->addWidget(close);

    // Icons are pixels in a fixed colour that the style sheet cannot reach, so they are drawn
    // again for each theme. The symbol name is captured by value because the lambda outlives this
    // call, while the theme is held by reference and must outlive the sheet.
    const auto paint = [&theme, close, titleSymbol, symbol] {
        const Palette& palette = theme.palette();
        close->setIcon(symbolIcon(QStringLiteral("xmark"), closeSymbolSize, palette.textMuted));
        if (titleSymbol) {
            titleSymbol->setPixmap(
                symbolPixmap(symbol, titleSymbolSize, palette.textPrimary, titleSymbol->devicePixelRatioF()));
        }
    };
    paint();
    // With the close button as context, the connection ends when that button is destroyed.
    QObject::connect(&theme, &ThemeManager::currentChanged, close, paint);
    return header;
}

// Connects the dismiss button only. The caller connects the primary one, since its action differs
// from sheet to sheet.
SheetClosingRow sheetClosingRow(QDialog& sheet, const QString& dismissText, const QString& primaryText,
                                PrimaryStyle style) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* dismiss = styledButton(dismissText, QStringLiteral("bordered"));
    QObject::connect(dismiss, &QPushButton::clicked, &sheet, &QDialog::reject);
    const bool prominent = style == PrimaryStyle::prominent;
    QPushButton* primary =
        styledButton(primaryText, prominent ? QStringLiteral("prominent") : QStringLiteral("bordered"));
    primary->setDefault(prominent);
    // Return presses the primary button, also while another button of the
    // row has the focus; Escape is the dismiss button's key.
    dismiss->setAutoDefault(false);
    // Turned off here too, because an auto-default button becomes the default while it has the
    // focus, and a bordered primary is not meant to answer Return.
    primary->setAutoDefault(false);
    row->addWidget(dismiss);
    row->addWidget(primary);
    return {row, dismiss, primary};
}

// Takes over the control: the inner layout makes it a child of the box, which is itself a child of
// this widget. The control must not be null.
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
    // A name the control already has is kept, so a caller can give screen readers a fuller text
    // than the visible title.
    if (control_->accessibleName().isEmpty()) control_->setAccessibleName(title);
}

}  // namespace orrindel
