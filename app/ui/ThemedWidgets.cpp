/*
 * Builds the shared parts of dialogs and forms: labels and buttons, the frame of a sheet, a titled
 * field and a row of exclusive choices. Colour arrives in two ways: the label and button factories
 * only set properties that the application's style sheet selects on, while the hand-painted
 * widgets and the header's icons read the palette from ThemeManager and refresh on its
 * currentChanged signal. They hold the ThemeManager by reference, so it must outlive them. For a
 * sheet, sheetColumn comes first; adding the layouts from sheetHeader and sheetClosingRow to that
 * column is what gives their parentless widgets an owner.
 */
#include <app/ui/ThemedWidgets.hpp>

#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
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
constexpr int accessoryGap = 8;
constexpr int segmentPadding = 14;
constexpr int segmentHeight = 28;
// Left free on each side between the control's edge and its segments. sizeHint adds it twice and
// segmentRect takes it off again, so both must use the same value.
constexpr int segmentInset = 2;
constexpr qreal segmentRadius = 7;
// Opacity of the accent inside the chosen segment; the field background shows through beneath the
// text.
constexpr qreal chosenTint = 0.24;

// Named like the other field frames, so the application's focus ring goes
// around the whole box while its control has the focus.
class FieldBox final : public QWidget {
public:
    explicit FieldBox(ThemeManager& theme) : theme_(theme) {
        setObjectName(QStringLiteral("fieldFrame"));
        // No colour is cached, so a repaint is enough to take over a new palette. update has
        // several overloads, hence the explicit choice of the one without arguments.
        connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette& palette = theme_.palette();
        const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(outline, fieldRadius, fieldRadius);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, palette.fieldBackground);
        painter.strokePath(shape, QPen(palette.borderSubtle, 1.0));
    }

private:
    ThemeManager& theme_;
};

}  // namespace

QLabel* styledLabel(const QString& text, const QString& tone, const QString& textStyle, QWidget* parent) {
    auto* label = new QLabel(parent);
    setPlainText(*label, text);
    // An empty tone or text style leaves its property unset, so no rule selecting on a value of it
    // applies to the label.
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

QPushButton* linkButton(const QString& text, QWidget* parent) {
    QPushButton* button = styledButton(text, QStringLiteral("link"), parent);
    // A widget's own style sheet wins over the application's where both set the same thing, so
    // this changes size and padding and leaves the rest of the link style in force. The 11px
    // equals captionPixelSize.
    button->setStyleSheet(QStringLiteral("QPushButton { font-size: 11px; padding: 1px 3px; }"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // this one instead of the sheet's main action.
    button->setAutoDefault(false);
    return button;
}

QVBoxLayout* sheetColumn(QDialog& sheet, int width, int spacing) {
    // Has to be set before the sheet is shown; changing the modality of a visible window has no
    // effect.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setProperty("sheetForm", true);
    sheet.setFixedWidth(width);
    // Constructing the layout with the sheet installs it there. A widget holds one layout, so call
    // this once per sheet and before adding content.
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
    column->setSpacing(spacing);
    return column;
}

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
    // The button shows only an icon, so assistive technology needs the name spelled out.
    close->setAccessibleName(QStringLiteral("Close"));
    close->setFocusPolicy(Qt::NoFocus);
    QObject::connect(close, &QPushButton::clicked, &sheet, &QDialog::reject);
    header->addWidget(close);

    // Runs now and again after each theme change, long after this function has returned: the
    // pointers and the symbol's name are therefore captured by value, and only the longer-lived
    // theme by reference.
    const auto paint = [&theme, close, titleSymbol, symbol] {
        const Palette& palette = theme.palette();
        close->setIcon(symbolIcon(QStringLiteral("xmark"), closeSymbolSize, palette.textMuted));
        if (titleSymbol) {
            // A pixmap has a fixed resolution, so it is rendered for the label's current pixel
            // ratio each time.
            titleSymbol->setPixmap(
                symbolPixmap(symbol, titleSymbolSize, palette.textPrimary, titleSymbol->devicePixelRatioF()));
        }
    };
    paint();
    // The close button is the context object, so the connection ends with it and the lambda can't
    // run on a deleted button.
    QObject::connect(&theme, &ThemeManager::currentChanged, close, paint);
    return header;
}

SheetClosingRow sheetClosingRow(QDialog& sheet, const QString& dismissText, const QString& primaryText,
                                PrimaryStyle style) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* dismiss = styledButton(dismissText, QStringLiteral("bordered"));
    QObject::connect(dismiss, &QPushButton::clicked, &sheet, &QDialog::reject);
    const bool prominent = style == PrimaryStyle::prominent;
    // Only the dismiss button is connected here. The caller connects the primary one through the
    // returned struct.
    QPushButton* primary =
        styledButton(primaryText, prominent ? QStringLiteral("prominent") : QStringLiteral("bordered"));
    // With the bordered style neither button ends up default or auto-default, so Return presses
    // neither of them.
    primary->setDefault(prominent);
    // Return presses the primary button, also while another button of the
    // row has the focus; Escape is the dismiss button's key.
    dismiss->setAutoDefault(false);
    primary->setAutoDefault(false);
    row->addWidget(dismiss);
    row->addWidget(primary);
    return {row, dismiss, primary};
}

// The three children start without a parent and get one from the layouts: the title and the box
// belong to this field, the control to the box. The field thus takes ownership of the control,
// which must not be null.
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
    // A name the control already carries is kept; the title only fills a gap.
    if (control_->accessibleName().isEmpty()) control_->setAccessibleName(title);
}

void LabeledField::addTitleAccessory(QWidget* accessory) {
    // The row is built on the first call only; a field without accessories keeps its title
    // directly in the column.
    if (titleRow_ == nullptr) {
        auto* column = static_cast<QVBoxLayout*>(layout());
        // The title leaves the column before it joins the row, so that two layouts don't manage it
        // at once. It stays a child of this field meanwhile.
        column->removeWidget(title_);
        titleRow_ = new QHBoxLayout;
        titleRow_->setContentsMargins(0, 0, 0, 0);
        titleRow_->setSpacing(accessoryGap);
        titleRow_->addWidget(title_);
        // The stretch sits between the title and the first accessory, which pushes this and later
        // accessories to the right in the order they were added.
        titleRow_->addStretch(1);
        column->insertLayout(0, titleRow_);
    }
    titleRow_->addWidget(accessory);
}

SegmentedControl::SegmentedControl(const QStringList& segments, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), segments_(segments), theme_(theme) {
    // A plain QWidget takes no focus by default, and without focus keyPressEvent would not be
    // reached.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(segments_.join(QStringLiteral(", ")));
    connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
}

void SegmentedControl::setCurrentIndex(int index) {
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    update();
}

// The path for mouse and keyboard. Its range check lets the key handler pass neighbours unchecked:
// Left on index 0 asks for -1 and is dropped, so the choice does not wrap around. The new index is
// stored before the signal, so a slot reading currentIndex sees it.
void SegmentedControl::choose(int index) {
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    update();
    emit currentChanged(index);
}

QRect SegmentedControl::segmentRect(int index) const {
    if (count() == 0) return {};
    const QRect inner = rect().adjusted(segmentInset, segmentInset, -segmentInset, -segmentInset);
    // Multiplying before dividing spreads the leftover pixels and makes neighbours share an edge.
    // With 3 segments in a control 104 wide, the inner width is 100 and the edges fall at 2, 35,
    // 68 and 102, giving widths of 33, 33 and 34.
    const int left = inner.left() + inner.width() * index / count();
    const int right = inner.left() + inner.width() * (index + 1) / count();
    return QRect(left, inner.top(), right - left, inner.height());
}

QSize SegmentedControl::sizeHint() const {
    // The chosen segment is drawn bold, so measuring in bold keeps room for whichever is chosen.
    // Three segments with a widest text of 40 give 3 * (40 + 28) + 4 = 208.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (const QString& segment : segments_) widest = std::max(widest, metrics.horizontalAdvance(segment));
    return {count() * (widest + 2 * segmentPadding) + 2 * segmentInset, segmentHeight};
}

QSize SegmentedControl::minimumSizeHint() const { return sizeHint(); }

void SegmentedControl::paintEvent(QPaintEvent*) {
    const Palette& palette = theme_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    // The inset below is half the pen, so the thicker focus outline grows inwards and is not
    // clipped at the widget's edge.
    const qreal pen = focused ? 2.0 : 1.0;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), segmentRadius,
                           segmentRadius);
    painter.fillPath(outline, palette.fieldBackground);
    painter.strokePath(outline, QPen(focused ? palette.accent : palette.borderSubtle, pen));
    for (int i = 0; i < count(); ++i) {
        const QRect segment = segmentRect(i);
        const bool chosen = i == current_;
        if (chosen) {
            QPainterPath fill;
            fill.addRoundedRect(QRectF(segment).adjusted(1, 1, -1, -1), segmentRadius - 2, segmentRadius - 2);
            QColor tint = palette.accent;
            tint.setAlphaF(chosenTint);
            painter.fillPath(fill, tint);
            painter.strokePath(fill, QPen(palette.accent, 1.0));
        }
        // Taken afresh from font() each time, so the bold face does not carry over to the next
        // segment.
        QFont face = font();
        face.setBold(chosen);
        painter.setFont(face);
        painter.setPen(chosen ? palette.textPrimary : palette.textMuted);
        painter.drawText(segment, Qt::AlignCenter, segments_[i]);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    for (int i = 0; i < count(); ++i) {
        // Segments don't overlap, so at most one matches. A click on the inset around them matches
        // none and changes nothing.
        if (segmentRect(i).contains(event->position().toPoint())) choose(i);
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        choose(current_ - 1);
        break;
    case Qt::Key_Right:
        choose(current_ + 1);
        break;
    case Qt::Key_Home:
        choose(0);
        break;
    case Qt::Key_End:
        choose(count() - 1);
        break;
    default:
        // Unhandled keys go to the base class, which ignores them and so lets a surrounding dialog
        // react to Return or Escape.
        return QWidget::keyPressEvent(event);
    }
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    // paintEvent picks the outline from hasFocus, so a change of focus needs a repaint.
    update();
    QWidget::focusInEvent(event);
}

void SegmentedControl::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace orrindel
