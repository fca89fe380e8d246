/*
 * Draws a pane's column titles and the drag handles between them, and keeps both in step with the
 * pane model. A title click writes the sort key to the model; the model's signals then repaint the
 * titles or place the children again, so the header holds no copy of the sort order or widths. The
 * handles only report drag distances through callbacks and change no width themselves.
 */
#include <app/sftp-panes/PaneColumnHeader.hpp>

#include <app/platform/Icons.hpp>
#include <app/sftp-panes/PaneColumns.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orrindel {

namespace {

constexpr int verticalPadding = 4;
constexpr int chevronSize = 8;
constexpr int titleSpacing = 3;

}  // namespace

// ResizeBoundaryCell

ResizeBoundaryCell::ResizeBoundaryCell(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedSize(cellWidth, cellHeight);
    setCursor(Qt::SizeHorCursor);
    setFocusPolicy(Qt::NoFocus);
}

void ResizeBoundaryCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // In the 7-wide cell the line falls at x = 3, leaving three columns on either side.
    painter.fillRect(QRect(width() / 2, 0, 1, height()), theme_.palette().borderSubtle);
}

void ResizeBoundaryCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    // Global coordinates are needed because the handle itself moves when the column widths change;
    // a local position would shift under the pointer during the drag.
    pressAt_ = event->globalPosition();
    event->accept();
}

void ResizeBoundaryCell::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    const QPointF moved = event->globalPosition() - pressAt_;
    if (!dragging_) {
        // The distance counts in both directions: (0.6, 0.6) is about 0.85 and starts nothing,
        // while (0, 1) starts a drag whose first reported translation is 0.
        if (std::hypot(moved.x(), moved.y()) < 1) return;
        dragging_ = true;
        if (onStart) onStart();
    }
    if (onChanged) onChanged(moved.x());
    event->accept();
}

void ResizeBoundaryCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    // Both flags are cleared before onEnded runs, so isDragging is already false inside the
    // callback. A press released without a drag reports nothing.
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        if (onEnded) onEnded(event->globalPosition().x() - pressAt_.x());
    }
    event->accept();
}

// PaneSortButton

PaneSortButton::PaneSortButton(const QString& title, PaneSortKey key, bool trailing, const PaneModel& pane,
                               ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), key_(key), trailing_(trailing), pane_(pane), theme_(theme) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
}

bool PaneSortButton::isSortColumn() const { return pane_.sortKey() == key_; }

QString PaneSortButton::chevron() const {
    if (!isSortColumn()) return {};
    return pane_.sortAscending() ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
}

QSize PaneSortButton::sizeHint() const {
    const QFontMetrics metrics(captionFont());
    // Room for the chevron is counted even when this is not the sort column, so the hint stays the
    // same when the sort moves to another title.
    return {metrics.horizontalAdvance(text()) + titleSpacing + chevronSize,
            std::max(metrics.height(), ResizeBoundaryCell::cellHeight)};
}

void PaneSortButton::paintEvent(QPaintEvent*) {
    const Palette& palette = theme_.palette();
    QPainter painter(this);
    const QFont font = captionFont();
    painter.setFont(font);
    const QString symbol = chevron();
    // The chevron takes 3 + 8 = 11 points off the title's room, so a sort column 60 wide elides
    // its title at 49; other columns use the full width.
    const int chevronRoom = symbol.isEmpty() ? 0 : titleSpacing + chevronSize;
    const QFontMetrics metrics(font);
    const QString title = metrics.elidedText(text(), Qt::ElideRight, std::max(0, width() - chevronRoom));
    const int titleWidth = metrics.horizontalAdvance(title);
    const int contentWidth = titleWidth + chevronRoom;
    // Title and chevron are aligned as one block. With a width of 60 and a title of 30, a trailing
    // sort column starts at 60 - 41 = 19, and the chevron runs from 52 to 60.
    const int left = trailing_ ? width() - contentWidth : 0;
    painter.setPen(isSortColumn() ? palette.textSecondary : palette.textMuted);
    painter.drawText(QRect(left, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     title);
    if (!symbol.isEmpty()) {
        const qreal ratio = devicePixelRatioF();
        painter.drawPixmap(QPoint(left + titleWidth + titleSpacing, (height() - chevronSize) / 2),
                           symbolPixmap(symbol, chevronSize, palette.accentLight, ratio));
    }
}

// PaneColumnHeader

PaneColumnHeader::PaneColumnHeader(std::shared_ptr<PaneModel> pane, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), pane_(std::move(pane)), theme_(theme) {
    setObjectName(QStringLiteral("paneHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const PaneModel& model = *pane_;
    // The order matters: placeChildren addresses the buttons and handles by index.
    buttons_ = {
        new PaneSortButton(QStringLiteral("Name"), PaneSortKey::name, false, model, theme_, this),
        new PaneSortButton(QStringLiteral("Ext"), PaneSortKey::ext, false, model, theme_, this),
        new PaneSortButton(QStringLiteral("Size"), PaneSortKey::size, true, model, theme_, this),
        new PaneSortButton(QStringLiteral("Modified"), PaneSortKey::modified, true, model, theme_, this),
    };
    for (PaneSortButton* button : buttons_) {
        connect(button, &QAbstractButton::clicked, this, [this, key = button->key()] { pane_->setSortKey(key); });
    }
    for (auto& handle : handles_) handle = new ResizeBoundaryCell(theme_, this);

    connect(pane_.get(), &PaneModel::sortChanged, this, [this] {
        // A repaint is enough, since each button reads the sort key and direction from the pane
        // while painting.
        for (PaneSortButton* button : buttons_) button->update();
    });
    connect(pane_.get(), &PaneModel::columnWidthsChanged, this, &PaneColumnHeader::placeChildren);
    connect(&theme_, &ThemeManager::currentChanged, this, [this] {
        update();
        // The buttons and handles paint with theme colours too, so they are repainted along with
        // the header.
        for (QWidget* child : findChildren<QWidget*>()) child->update();
    });
}

void PaneColumnHeader::setTrailingInset(int inset) {
    if (inset == trailingInset_) return;
    trailingInset_ = inset;
    // A new inset leaves the header's own size alone, so no resize event would place the children.
    placeChildren();
}

QSize PaneColumnHeader::sizeHint() const {
    const int content = std::max(QFontMetrics(captionFont()).height(), ResizeBoundaryCell::cellHeight);
    // The divider takes the last line.
    return {paneRowInset * 2 + paneIconFrame, verticalPadding * 2 + content + 1};
}

void PaneColumnHeader::resizeEvent(QResizeEvent*) { placeChildren(); }

// Gives the titles and handles their geometry from the pane's current widths. It runs on a resize,
// a width change and a new inset, and stores nothing.
void PaneColumnHeader::placeChildren() {
    const PaneColumnPlaces places = paneColumnPlaces(width() - trailingInset_, pane_->extWidth(), pane_->sizeWidth(),
                                                     pane_->modifiedWidth());
    const int top = verticalPadding;
    // Mirrors sizeHint: a content height of 15 asks for 8 + 15 + 1 = 24, and 24 - 8 - 1 gives the
    // 15 back. The lower bound keeps a header under 9 high from producing a negative height.
    const int height = std::max(0, this->height() - 2 * verticalPadding - 1);
    buttons_[0]->setGeometry(places.nameLeft, top, places.nameWidth, height);
    buttons_[1]->setGeometry(places.extLeft, top, places.extWidth, height);
    buttons_[2]->setGeometry(places.sizeLeft, top, places.sizeWidth, height);
    buttons_[3]->setGeometry(places.modifiedLeft, top, places.modifiedWidth, height);
    // Centres the handle in the title area: with 19 points there, it sits at 4 + (19 - 15) / 2 =
    // 6.
    const int handleTop = top + (height - ResizeBoundaryCell::cellHeight) / 2;
    // Each handle starts one column gap to the left of the column it resizes.
    handles_[0]->move(places.extLeft - paneColumnGap, handleTop);
    handles_[1]->move(places.sizeLeft - paneColumnGap, handleTop);
    handles_[2]->move(places.modifiedLeft - paneColumnGap, handleTop);
}

void PaneColumnHeader::paintEvent(QPaintEvent*) {
    const Palette& palette = theme_.palette();
    QPainter painter(this);
    painter.fillRect(rect(), palette.raisedSurface);
    // Covers the bottom line, which placeChildren leaves free of titles.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette.borderSubtle);
}

}  // namespace orrindel
