/*
 * Paints the sidebar's vault, group and host rows and serves their rename editor and tooltips.
 * Each row is laid out from both edges: indent and marks from the left, a count or symbol from the
 * right, the name in what remains. paint and updateEditorGeometry take the name's box from
 * nameRect, so the editor covers the painted name. The trailing symbol's box is likewise shared by
 * painting, name layout and the tooltip's hit test. Tinted symbols are cached until the theme
 * changes.
 */
#include <app/main-window/SidebarDelegate.hpp>

#include <app/main-window/SidebarModel.hpp>
#include <app/main-window/SidebarRenameField.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/ThemeManager.hpp>

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace orrindel {

namespace {

// paint and nameRect add up the same constants separately. A mark added to a row or resized in one
// must change in the other, or the name will overlap it.
constexpr int spacing = 8;
constexpr int chevronFrame = 10;
constexpr int chevronSize = 10;
constexpr int smallSymbol = 12;
constexpr int colorMark = 8;
constexpr int idleDot = 7;
constexpr int trailingInset = 10;
constexpr qreal nameSize = 13;
constexpr qreal captionSize = 11;

QFont fontOf(const QFont& base, qreal pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    // Pixel sizes are whole numbers, so a fraction would be cut off; 13 and 11 pass unchanged.
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(weight);
    return font;
}

constexpr int renameTextMargin = 2;
constexpr qreal dropOutlineWidth = 2;
constexpr qreal dropOutlineRadius = 6;

// Counts put each digit in a cell as wide as the widest digit, so that they
// line up whatever the font.
int digitCell(const QFontMetrics& metrics) {
    int cell = 0;
    for (QChar digit = QLatin1Char('0'); digit <= QLatin1Char('9'); digit = QChar(digit.unicode() + 1)) {
        cell = std::max(cell, metrics.horizontalAdvance(digit));
    }
    return cell;
}

// Where a row's count starts, right-aligned before the trailing inset.
int countLeft(const QFont& font, int count, const QRect& row) {
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0, 200 wide, right()
    // is 199 and the count ends at 190; with a 7 pixel cell, the count 12 starts at 190 - 14 =
    // 176.
    return row.right() - trailingInset + 1 - digitCell(QFontMetrics(font)) * static_cast<int>(QString::number(count).size());
}

// A count, right-aligned at `right`.
void drawCount(QPainter& painter, int count, int right, const QRect& row) {
    const QString text = QString::number(count);
    const int cell = digitCell(QFontMetrics(painter.font()));
    // Here right is the edge just past the last digit. With 190 and a 7 pixel cell, the digits of
    // 12 get cells at 176 and 183.
    int x = right - cell * static_cast<int>(text.size());
    for (QChar c : text) {
        painter.drawText(QRect(x, row.top(), cell, row.height()), Qt::AlignCenter, QString(c));
        x += cell;
    }
}

}  // namespace

SidebarDelegate::SidebarDelegate(ThemeManager& theme, QObject* parent) : QStyledItemDelegate(parent), theme_(theme) {
    // The colour is part of the cache key, so pixmaps tinted for the former palette would
    // otherwise pile up unused.
    connect(&theme_, &ThemeManager::currentChanged, this, [this] { symbols_.clear(); });
}

// Width 0 asks for no width of its own; painting works from the rectangle the view hands over.
QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {0, rowHeight}; }

QPixmap SidebarDelegate::symbol(const QString& name, int size, const QColor& color, qreal ratio) const {
    // The key holds all that shapes the pixmap. The pixel ratio belongs to it so that screens of
    // different scale don't share one; opaque black at ratio 2 gives "folder/12/4278190080/2".
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(name).arg(size).arg(color.rgba()).arg(ratio);
    auto found = symbols_.find(key);
    if (found == symbols_.end()) found = symbols_.insert(key, symbolPixmap(name, size, color, ratio));
    return *found;
}

QRect SidebarDelegate::trailingSymbolRect(const QRect& row) {
    // Ends at the same edge as the counts: in a row from 0, 200 wide, it starts at 199 - 10 - 12 +
    // 1 = 178 and covers 178 to 189.
    return QRect(row.right() - trailingInset - smallSymbol + 1, row.center().y() - smallSymbol / 2, smallSymbol,
                 smallSymbol);
}

// Gives the box left for the name, or an empty one when the index comes from another model, such
// as a proxy. Past the insets and the indent, a vault's name starts after 10 + 8 + 8 + 8 = 34
// pixels, a group's after 38 and a host's after 15.
QRect SidebarDelegate::nameRect(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    if (!model) return {};
    const SidebarRow& row = model->row(index.row());
    const QRect& rect = option.rect;
    int left = rect.left() + listInset;
    int right = rect.right();
    // Must be the font drawTrailingCount uses, or the space kept for the count would not fit it.
    const QFont countFont = fontOf(option.font, captionSize);
    switch (row.kind) {
    case SidebarRow::Kind::vault:
        left += chevronFrame + spacing + colorMark + spacing;
        right = countLeft(countFont, model->tree().vaultHostCount(row.record), rect) - spacing;
        break;
    case SidebarRow::Kind::group:
        left += row.depth * groupIndent + nestedInset + chevronFrame + spacing + smallSymbol + spacing;
        right = countLeft(countFont, model->tree().groupHostCount(row.record), rect) - spacing;
        break;
    case SidebarRow::Kind::host:
        left += row.depth * groupIndent + nestedInset + idleDot + spacing;
        right = trailingSymbolRect(rect).left() - spacing;
        break;
    }
    // Deep indents in a narrow list can push left past right; the width then stops at 0 instead of
    // going negative.
    return QRect(left, rect.top(), std::max(0, right - left), rect.height());
}

QWidget* SidebarDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex&) const {
    auto* field = new SidebarRenameField(parent);
    // The same font as the painted name, so the text keeps its size when editing starts.
    field->setFont(fontOf(option.font, nameSize));
    return field;
}

void SidebarDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!field) return;
    const QString text = index.data(Qt::EditRole).toString();
    // Setting equal text again would still move the cursor and drop the selection.
    if (field->text() != text) field->setText(text);
}

// Writes nothing, so a commit through the view leaves the model alone; the stock version would
// store the editor's text in it.
void SidebarDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void SidebarDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    // A frameless line edit keeps a small margin before its text: the text
    // starts where the painted name would.
    editor->setGeometry(nameRect(option, index).adjusted(-renameTextMargin, 3, 0, -3));
}

bool SidebarDelegate::eventFilter(QObject* object, QEvent* event) {
    // The rename field ends its own edits; the stock handling would end them
    // on Tab and on every loss of focus, menus included.
    if (qobject_cast<SidebarRenameField*>(object)) return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    if (!model) return;
    const SidebarRow& row = model->row(index.row());
    const SidebarIndex& tree = model->tree();
    const Palette& palette = theme_.palette();
    const QRect rect = option.rect;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // The view uses one painter for many rows, so pen, brush, font and hints must be put back. The
    // early return above comes before save(), which keeps the pair balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The keyboard's place, visible whenever the list has the focus.
    const bool current = option.state & QStyle::State_HasFocus;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (current || hovered) {
        // The half pixels put the 1 pixel border on pixel centres, so it stays sharp under
        // antialiasing: in a row from 0, the line at 4.5 fills 4 to 5.
        const QRectF band = QRectF(rect).adjusted(4.5, 1.5, -4.5, -1.5);
        // Focus wins over hover: a focused row gets the accent tint and a border, a merely hovered
        // one a fainter fill without border.
        QColor fill = current ? palette.accent : palette.textPrimary;
        fill.setAlphaF(current ? 0.20 : 0.06);
        painter->setPen(current ? QPen(palette.accent, 1) : Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(band, 6, 6);
    }

    const int midY = rect.center().y();
    const auto drawSymbol = [&](const QString& name, int size, const QColor& color, int x) {
        const QPixmap pixmap = symbol(name, size, color, ratio);
        painter->drawPixmap(QPoint(x, midY - size / 2), pixmap);
    };
    const auto drawChevron = [&](bool collapsed, int x) {
        drawSymbol(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"), chevronSize,
                   palette.textFaint, x + (chevronFrame - chevronSize) / 2);
    };
    const QRect nameBox = nameRect(option, index);
    // The row in edit shows the rename field over its name.
    const auto drawName = [&](const QString& text, const QColor& color) {
        if (row.editing) return;
        painter->setFont(fontOf(option.font, nameSize));
        painter->setPen(color);
        // Measured after setFont, so the text is cut to fit in the font it is drawn with.
        const QString elided = painter->fontMetrics().elidedText(text, Qt::ElideRight, nameBox.width());
        painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    };
    const auto drawTrailingCount = [&](int count) {
        painter->setFont(fontOf(option.font, captionSize));
        painter->setPen(palette.textFaint);
        // The same right edge as in countLeft, from which nameRect reserves the space.
        drawCount(*painter, count, rect.right() - trailingInset + 1, rect);
    };

    int x = rect.left() + listInset;
    switch (row.kind) {
    case SidebarRow::Kind::vault: {
        drawChevron(row.collapsed, x);
        x += chevronFrame + spacing;
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme_.vaultColor(QString::fromUtf8(rawValue(tree.vault(row.record).color).data())));
        // The 0.5 centres the mark on the middle of pixel row midY: from midY - 3.5 to midY + 4.5.
        // The host's dot below follows the same rule.
        painter->drawRoundedRect(QRectF(x, midY - colorMark / 2.0 + 0.5, colorMark, colorMark), 3, 3);
        drawTrailingCount(tree.vaultHostCount(row.record));
        drawName(tree.vaultName(row.record), palette.textPrimary);
        break;
    }
    case SidebarRow::Kind::group: {
        x += row.depth * groupIndent + nestedInset;
        drawChevron(row.collapsed, x);
        x += chevronFrame + spacing;
        drawSymbol(QStringLiteral("folder"), smallSymbol, palette.textSecondary, x);
        drawTrailingCount(tree.groupHostCount(row.record));
        drawName(tree.groupName(row.record), palette.textSecondary);
        break;
    }
    case SidebarRow::Kind::host: {
        x += row.depth * groupIndent + nestedInset;
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.idleDot);
        painter->drawEllipse(QRectF(x, midY - idleDot / 2.0 + 0.5, idleDot, idleDot));
        const QRect trailing = trailingSymbolRect(rect);
        // A warning takes the place of the connection symbol, so the trailing box and the name's
        // width stay the same.
        if (tree.hostWarning(row.record)) {
            drawSymbol(QStringLiteral("exclamationmark.triangle.fill"), smallSymbol, palette.dangerText,
                       trailing.left());
        } else {
            // Indexed by the numeric value of connType, so the order must follow the enumerators
            // and a new one needs an entry here.
            static const QString kinds[] = {QStringLiteral("terminal"), QStringLiteral("network"),
                                            QStringLiteral("apple.terminal")};
            drawSymbol(kinds[static_cast<int>(tree.host(row.record).connType)], smallSymbol, palette.textFaint,
                       trailing.left());
        }
        drawName(tree.hostLabel(row.record), palette.textSecondary);
        break;
    }
    }

    // Drawn last, over the band and the contents. The inset of half the pen's width keeps the
    // whole stroke inside the row: the top line runs at 1 and covers 0 to 2.
    if (index.data(SidebarModel::dropHoverRole).toBool()) {
        const qreal half = dropOutlineWidth / 2;
        painter->setPen(QPen(palette.accentLight, dropOutlineWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(rect).adjusted(half + 1, half, -half - 1, -half), dropOutlineRadius,
                                 dropOutlineRadius);
    }
    painter->restore();
}

bool SidebarDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto* model = qobject_cast<const SidebarModel*>(index.model());
    // Over no row, a tip still showing from an earlier one is taken down.
    if (!model || !index.isValid()) {
        QToolTip::hideText();
        return true;
    }
    QString text = index.data(Qt::ToolTipRole).toString();
    const QVariant warning = index.data(SidebarModel::warningRole);
    // The warning replaces the row's own tip only near the symbol. The 3 pixel margin turns the 12
    // pixel box into an 18 pixel target.
    if (warning.isValid() && trailingSymbolRect(option.rect).adjusted(-3, -3, 3, 3).contains(event->pos())) {
        text = warning.toString();
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Passing the row's rectangle makes Qt hide the tip once the mouse leaves the row.
    QToolTip::showText(event->globalPos(), plainToolTip(text), view->viewport(), option.rect);
    return true;
}

}  // namespace orrindel
