/*
 * Draws each row of the pane's list from a PaneRowLook fetched at paint time, so the delegate
 * keeps no row state of its own. paint() sends the empty-state line to paintEmptyState() and draws
 * other rows in layers: background, icon, text cells, divider, cursor outline. Cell positions come
 * from paneColumnPlaces() with the pane's current widths. Icons go through a pixmap cache that
 * lives until the theme changes.
 */
#include <app/sftp-panes/PaneListDelegate.hpp>

#include <app/platform/Icons.hpp>
#include <app/sftp-panes/PaneColumns.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orrindel {

namespace {

constexpr int emptyStateSpacing = 6;
constexpr qreal outlineWidth = 1.5;
constexpr qreal outlineInset = 1;
constexpr qreal outlineRadius = 3;

void drawCell(QPainter& painter, const QFont& font, const QColor& color, const QString& text, int left, int width,
              const QRect& row, Qt::Alignment alignment) {
    // A column of width 0 is hidden this way, before any font or pen is set.
    if (width <= 0 || text.isEmpty()) return;
    painter.setFont(font);
    painter.setPen(color);
    // Elided to the column's width, since drawText would otherwise cut a long text off without a
    // sign that more follows.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    painter.drawText(QRect(left, row.top(), width, row.height()), alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                     shown);
}

}  // namespace

PaneListDelegate::PaneListDelegate(std::function<PaneRowLook(int row)> look, std::shared_ptr<PaneModel> pane,
                                   ThemeManager& theme, QObject* parent)
    : QStyledItemDelegate(parent), look_(std::move(look)), pane_(std::move(pane)), theme_(theme) {
    // The cache is emptied nowhere else; its keys contain the colour, so without this the pixmaps
    // of former themes would pile up.
    connect(&theme_, &ThemeManager::currentChanged, this, [this] { symbols_.clear(); });
}

int PaneListDelegate::rowHeight() {
    // The taller of text and icon decides: a font height of 17 gives 17 + 2 * 5 + 1 = 28, the last
    // pixel being the divider.
    const int content = std::max(QFontMetrics(QApplication::font()).height(), symbolSize);
    return content + 2 * verticalPadding + 1;
}

QSize PaneListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {0, rowHeight()}; }

QPixmap PaneListDelegate::symbol(const QString& name, int size, const QColor& color, qreal ratio) const {
    // Everything that changes the image is in the key, the pixel ratio too, so a window moved to a
    // screen of another density gets a fresh pixmap.
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(name).arg(size).arg(color.rgba()).arg(ratio);
    auto found = symbols_.find(key);
    if (found == symbols_.end()) found = symbols_.insert(key, symbolPixmap(name, size, color, ratio));
    return *found;
}

// Works in two passes over the same pieces: the first adds up their widths to find the starting x,
// the second draws them from there. Both must measure a piece alike, or the line is off centre.
void PaneListDelegate::paintEmptyState(QPainter& painter, const QRect& row, const PaneRowLook& look,
                                       qreal ratio) const {
    const QFont font = captionFont();
    const QFontMetrics metrics(font);
    // The image's side follows the font's ascent, so it grows with the text beside it.
    const int eye = metrics.ascent();
    // Texts and images in a row, centred across the list.
    struct Piece {
        QString text;  // empty: the eye image
    };
    std::vector<Piece> pieces;
    if (look.onlyHidden) {
        pieces = {{}, {QStringLiteral("Only hidden items")}, {QStringLiteral("\u2014 click")}, {},
                  {QStringLiteral("to show")}};
    } else {
        pieces = {{QStringLiteral("Empty folder")}};
    }
    int total = 0;
    for (const Piece& piece : pieces) total += piece.text.isEmpty() ? eye : metrics.horizontalAdvance(piece.text);
    // Gaps stand only between pieces. Texts of 90, 40 and 45 with two eyes of 11 make 197, plus 4
    // * 6 = 221; in a row of 421 the line starts 100 from the left.
    total += emptyStateSpacing * static_cast<int>(pieces.size() - 1);
    // A line wider than the row starts at its left edge instead of being cut on both sides.
    int x = row.left() + std::max(0, (row.width() - total) / 2);
    painter.setFont(font);
    painter.setPen(look.detailColor);
    for (const Piece& piece : pieces) {
        if (piece.text.isEmpty()) {
            painter.drawPixmap(QPoint(x, row.center().y() - eye / 2),
                               symbol(QStringLiteral("eye"), eye, look.detailColor, ratio));
            x += eye;
        } else {
            const int width = metrics.horizontalAdvance(piece.text);
            painter.drawText(QRect(x, row.top(), width, row.height()), Qt::AlignLeft | Qt::AlignVCenter, piece.text);
            x += width;
        }
        x += emptyStateSpacing;
    }
}

void PaneListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const PaneRowLook look = look_(index.row());
    const Palette& palette = theme_.palette();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The row above its divider line.
    const QRect row = option.rect.adjusted(0, 0, 0, -1);

    // Each way out needs its own restore(), the early return below included, or the pen, font and
    // render hint leak into the next row.
    painter->save();
    if (look.kind == PaneListRows::Kind::emptyState) {
        paintEmptyState(*painter, option.rect, look, ratio);
        painter->restore();
        return;
    }
    if (look.background) painter->fillRect(row, *look.background);

    // The places count from the row's own left edge, hence `left` is added to each of them below.
    const PaneColumnPlaces places =
        paneColumnPlaces(option.rect.width(), pane_->extWidth(), pane_->sizeWidth(), pane_->modifiedWidth());
    const int left = option.rect.left();
    // In a row 27 high the centre is at 13, so the 14-pixel icon starts at 13 - 7 + 1 = 7.
    painter->drawPixmap(QPoint(left + places.iconLeft, row.center().y() - symbolSize / 2 + 1),
                        symbol(look.symbol, symbolSize, look.symbolColor, ratio));
    const QFont body = QApplication::font();
    if (!look.underRename) {
        // The ".." row's name reaches the row's end.
        const int nameWidth = look.kind == PaneListRows::Kind::parent
                                  ? option.rect.width() - paneRowInset - places.nameLeft
                                  : places.nameWidth;
        drawCell(*painter, body, look.nameColor, look.name, left + places.nameLeft, nameWidth, row, Qt::AlignLeft);
    }
    if (look.kind == PaneListRows::Kind::entry) {
        drawCell(*painter, captionFont(), look.extensionColor, look.extension, left + places.extLeft,
                 places.extWidth, row, Qt::AlignLeft);
        drawCell(*painter, monospacedCaptionFont(), look.detailColor, look.size, left + places.sizeLeft,
                 places.sizeWidth, row, Qt::AlignRight);
        drawCell(*painter, captionFont(), look.detailColor, look.modified, left + places.modifiedLeft,
                 places.modifiedWidth, row, Qt::AlignRight);
    }
    // QRect::bottom() is the last line inside the rectangle, exactly the one `row` leaves out, so
    // the background never covers the divider.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), palette.borderSubtle);

    if (look.outlined) {
        painter->setRenderHint(QPainter::Antialiasing);
        // Stroked inside the outline's border.
        const qreal inset = outlineInset + outlineWidth / 2;
        QPen pen(palette.accentLight, outlineWidth);
        pen.setMiterLimit(10);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(row).adjusted(inset, inset, -inset, -inset), outlineRadius, outlineRadius);
    }
    painter->restore();
}

}  // namespace orrindel
