/*
 * Builds the widgets of the manager panes and draws them in the current theme's colours.
 * ManagerList owns a scrolled surface whose column layout holds the rows, and that surface reads
 * the list's own row vector each time it paints, so the vector and the layout have to change
 * together in setRows. Widgets that paint themselves look the palette up while painting and need
 * only a repaint when the theme changes, while symbols are rendered into images and have to be
 * made again. The ThemeManager is held by reference throughout and must outlive these widgets.
 */
#include <app/ui/ManagerPaneParts.hpp>

#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orrindel {

namespace {

constexpr int symbolSize = 15;
constexpr int symbolButtonSide = 26;
constexpr int capsuleX = 7;
constexpr int capsuleY = 3;
constexpr int accentCapsuleX = 6;
constexpr int accentCapsuleY = 2;
constexpr int emptySymbolSize = 36;
constexpr int emptySpacing = 10;
constexpr int rowSpacing = 12;
constexpr int rowPaddingX = 12;
constexpr int rowPaddingY = 8;
constexpr int listInset = 16;
constexpr qreal surfaceRadius = 10;
constexpr qreal rowRadius = 8;

}  // namespace

// Auto-default is off so that Enter in a dialog does not press this button merely because it has
// the focus. The help text serves both as tooltip and as accessible name, since there is no
// visible text for a screen reader to read.
SymbolButton::SymbolButton(const QString& symbol, const QString& help, ThemeManager& theme, QWidget* parent)
    : QPushButton(parent), symbol_(symbol), theme_(theme) {
    setFlat(true);
    setFixedSize(symbolButtonSide, symbolButtonSide);
    setIconSize(QSize(symbolSize, symbolSize));
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 0px; }"));
    setToolTip(plainToolTip(help));
    setAccessibleName(help);
    paintSymbol();
    connect(&theme_, &ThemeManager::currentChanged, this, [this] { paintSymbol(); });
}

// The colour is baked into the icon, so a plain update() would keep the old tone; this runs once
// at construction and again on each theme change.
void SymbolButton::paintSymbol() {
    const Palette& palette = theme_.palette();
    setIcon(symbolIcon(symbol_, symbolSize, palette.textFaint));
}

CapsuleLabel::CapsuleLabel(const QString& text, ThemeManager& theme, Look look, QWidget* parent)
    : QWidget(parent), text_(text), theme_(theme), look_(look) {
    QFont font = caption2Font();
    // The weight has to be set before setFont, because sizeHint measures with the widget's font
    // and semibold text is wider.
    if (look_ == Look::accent) font.setWeight(QFont::DemiBold);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
}

// The text's size plus padding on both sides. Text 30 wide and 13 high gives 44 by 19 in the faint
// look (7 and 3 a side) and 42 by 17 in the accent look (6 and 2 a side). The fixed size policy
// makes layouts keep to this.
QSize CapsuleLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const bool accent = look_ == Look::accent;
    return {metrics.horizontalAdvance(text_) + 2 * (accent ? accentCapsuleX : capsuleX),
            metrics.height() + 2 * (accent ? accentCapsuleY : capsuleY)};
}

void CapsuleLabel::paintEvent(QPaintEvent*) {
    const Palette& palette = theme_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect());
    // Half the height as radius turns the short ends into semicircles.
    const qreal radius = shape.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(shape, radius, radius);
    painter.fillPath(capsule, palette.fieldBackground);
    painter.setPen(look_ == Look::accent ? palette.accentLight : palette.textFaint);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

EmptyState::EmptyState(const QString& symbol, const QString& text, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), symbol_(new QLabel), text_(styledLabel(text, QStringLiteral("muted"), {})) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(emptySpacing);
    column->addStretch(1);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    // As wide as the pane, wrapping only when the pane is narrower.
    text_->setAlignment(Qt::AlignHCenter);
    text_->setWordWrap(true);
    column->addWidget(text_);
    column->addStretch(1);
    // The connection keeps this closure after the constructor returns, so the symbol's name is
    // captured by value. The pixmap is rendered for the label's device pixel ratio as it is at
    // that moment.
    const auto paint = [this, symbol, &theme] {
        symbol_->setPixmap(
            symbolPixmap(symbol, emptySymbolSize, theme.palette().textFaint, symbol_->devicePixelRatioF()));
    };
    paint();
    connect(&theme, &ThemeManager::currentChanged, this, paint);
}

ManagerPaneRow::ManagerPaneRow(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), content_(new QHBoxLayout(this)) {
    content_->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY);
    content_->setSpacing(rowSpacing);
    // The row itself gets no event when the focus moves between its children, so it listens to the
    // whole application. It repaints if the row or a descendant either lost or gained the focus;
    // both sides matter, or a stale outline would stay behind.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if ((old != nullptr && isAncestorOf(old)) || (now != nullptr && isAncestorOf(now)) || old == this ||
            now == this) {
            update();
        }
    });
    connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
}

// isAncestorOf is false for the row itself, hence the separate comparison.
bool ManagerPaneRow::focusInside() const {
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !(focus == this || isAncestorOf(focus))) return false;
    return qobject_cast<const QAbstractButton*>(focus) == nullptr;
}

void ManagerPaneRow::paintEvent(QPaintEvent*) {
    if (!focusInside()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = theme_.palette().accent;
    tint.setAlphaF(0.12);
    QPainterPath shape;
    // The 2 wide stroke reaches 1 past the path on each side, so the inset keeps the outline
    // within the row.
    shape.addRoundedRect(QRectF(rect()).adjusted(3, 2, -3, -2), rowRadius, rowRadius);
    painter.fillPath(shape, tint);
    painter.strokePath(shape, QPen(theme_.palette().accent, 2.0));
}

void paintRowSurface(QWidget& surface, const std::vector<ManagerPaneRow*>& rows, ThemeManager& theme) {
    if (rows.empty()) return;
    const Palette& palette = theme.palette();
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::Antialiasing);
    // The first and last row are enough to span the whole list, because the rows lie top to
    // bottom. With three rows 40 high starting at 0, the area is 120 high and the hairlines fall
    // at 40 and 80.
    QRect area = rows.front()->geometry().united(rows.back()->geometry());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(area), surfaceRadius, surfaceRadius);
    painter.fillPath(shape, palette.raisedSurface);
    painter.strokePath(shape, QPen(palette.borderSubtle, 1.0));
    painter.setPen(QPen(palette.borderSubtle, 1.0));
    // Starts at the second row, as a line is drawn at the top of a row and the first has none
    // above it.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const int y = rows[i]->geometry().top();
        painter.drawLine(area.left() + rowPaddingX, y, area.right() - rowPaddingX, y);
    }
}

// The rounded surface behind the rows, with a hairline between two rows.
class ManagerList::Surface final : public QWidget {
public:
    // The list creates the surface before its rows_ member is constructed, so this constructor may
    // bind the reference but must not read the vector.
    Surface(ThemeManager& theme, const std::vector<ManagerPaneRow*>& rows) : theme_(theme), rows_(rows) {
        connect(&theme_, &ThemeManager::currentChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override { paintRowSurface(*this, rows_, theme_); }

private:
    ThemeManager& theme_;
    const std::vector<ManagerPaneRow*>& rows_;
};

ManagerList::ManagerList(ThemeManager& theme, QWidget* parent)
    : QScrollArea(parent), surface_(new Surface(theme, rows_)), column_(new QVBoxLayout(surface_)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The rows take the focus; tabbing to one scrolls it into view.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll background stays hidden: the pane's background shows.
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    surface_->setAutoFillBackground(false);
    column_->setContentsMargins(listInset, 0, listInset, listInset);
    column_->setSpacing(0);
    // The trailing stretch takes the spare height and keeps a short list at the top; setRows
    // inserts rows ahead of it.
    column_->addStretch(1);
    setWidget(surface_);
}

// Old rows are hidden at once but deleted from the event loop, so a signal sent by a row may lead
// here without destroying its sender midway. Pass newly made rows: one carried over from the old
// list would still be deleted.
void ManagerList::setRows(std::vector<ManagerPaneRow*> rows) {
    for (ManagerPaneRow* row : rows_) {
        column_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(rows);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        column_->insertWidget(static_cast<int>(i), rows_[i]);
        // Shown now, not on the layout's next turn, so a row can take the
        // focus at once.
        if (isVisible()) rows_[i]->show();
    }
    surface_->update();
}

}  // namespace orrindel
