/*
 * Shows one tab of a strip as a chip and turns clicks, keys and drags on it into calls on the
 * window's model, naming the tab by its StripRef. What it shows is the face last given to setFace,
 * which refreshes visibility, the rename field, the layout and the painting. Size hints, child
 * placement and painting all start from metrics and have to agree with each other. A drag reorders
 * the strip while it passes over other chips, with the model's dragging ref as the shared state,
 * and a chip retired during its own drag lives until that drag ends.
 */
#include <app/main-window/StripChip.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/ThemeManager.hpp>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace orrindel {

namespace {

// The payload of a chip's drag: it names nothing.
const QString dragText = QStringLiteral("tab");

// Pixel sizes, mostly read by both the measuring and the painting code, so that a change moves the
// two together. The pin's two are only painted: it lies over the corner and adds no width.
constexpr int fullPadding = 10;
constexpr int compactPadding = 8;
constexpr int verticalPadding = 6;
constexpr int fullSpacing = 6;
constexpr int compactSpacing = 4;
constexpr int dotSize = 7;
constexpr int symbolSize = 11;
constexpr int unsavedSize = 6;
constexpr int closeSize = 14;
constexpr int closeSymbolSize = 9;
constexpr int pinSize = 7;
constexpr int pinPadding = 2;
constexpr int titlePixels = 14;
constexpr int cornerRadius = 6;
// A squeezed full chip still shows this much of its title: a few
// characters and the ellipsis.
constexpr int shortestTitle = 72;

// Fills the menu depth first, calling itself for a submenu. Each connection holds its own copy of
// perform and the command, so the entries need not outlive this call.
void addEntries(QMenu& menu, const ChipMenu& entries, const std::function<void(ChipCommand)>& perform) {
    for (const ChipMenuEntry& entry : entries) {
        switch (entry.kind) {
        case ChipMenuEntry::Kind::divider: menu.addSeparator(); break;
        case ChipMenuEntry::Kind::submenu: {
            QMenu* sub = menu.addMenu(plainActionText(entry.text));
            addEntries(*sub, entry.submenu, perform);
            break;
        }
        case ChipMenuEntry::Kind::command: {
            QAction* action = menu.addAction(plainActionText(entry.text));
            action->setEnabled(entry.enabled);
            action->setProperty("destructive", entry.destructive);
            const ChipCommand command = entry.command;
            QObject::connect(action, &QAction::triggered, &menu, [perform, command] { perform(command); });
            break;
        }
        }
    }
}

}  // namespace

// The measurements for the current face. They are worked out anew on each call to metrics, so a
// new face or font needs no invalidation. The defaults are those of a full chip.
struct StripChip::Metrics {
    QFont font;
    int padding = fullPadding;
    int spacing = fullSpacing;
    // The symbol or dot before the title, 0 when there is none.
    int lead = 0;
    // The title as wide as it wants to be.
    int titleWidth = 0;
    int height = 0;
};

// Makes the close button and the rename field once and leaves both hidden until a face calls for
// them.
StripChip::StripChip(StripRef ref, MainWindowModel& model, ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), ref_(std::move(ref)), model_(model), theme_(theme), close_(new QToolButton(this)),
      rename_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("stripChip"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    close_->setObjectName(QStringLiteral("chipClose"));
    close_->setAutoRaise(true);
    // The chip's own menu offers Close to the keyboard.
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setCursor(Qt::ArrowCursor);
    close_->setAccessibleName(QStringLiteral("Close"));
    close_->setFixedSize(closeSize, closeSize);
    close_->setIconSize(QSize(closeSymbolSize, closeSymbolSize));
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
    close_->hide();
    // The button takes its own left clicks, so closing a chip does not select it as well.
    connect(close_, &QToolButton::clicked, this, [this] { model_.closeChip(ref_); });

    rename_->setObjectName(QStringLiteral("chipRenameField"));
    rename_->setFrame(false);
    rename_->setPlaceholderText(QString());
    // metrics counts this same width as the title's while renaming, so the size hint leaves room
    // for the whole field.
    rename_->setFixedWidth(renameFieldWidth);
    QFont font = rename_->font();
    font.setPixelSize(titlePixels);
    rename_->setFont(font);
    rename_->hide();
    rename_->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText, so the text that followRename
    // copies from the model is not sent back to it.
    connect(rename_, &QLineEdit::textEdited, &model_, &MainWindowModel::setEditTabText);
    connect(rename_, &QLineEdit::returnPressed, this, &StripChip::commitRename);
    connect(&model_, &MainWindowModel::tabRenameChanged, this, &StripChip::followRename);

    // The mouse, Space and the click() in keyPressEvent all end in this signal, so selecting has
    // one path.
    connect(this, &QAbstractButton::clicked, this, [this] { model_.selectStripRef(ref_); });
    connect(&theme_, &ThemeManager::currentChanged, this, &StripChip::applyTheme);
    applyTheme();
}

// The close icon is a picture tinted with a theme colour and has to be made again; the other
// colours are read while painting, so a repaint is enough for them.
void StripChip::applyTheme() {
    close_->setIcon(symbolIcon(QStringLiteral("xmark"), closeSymbolSize, theme_.palette().textFaint));
    update();
}

// A compact chip shows a shortened title; the full one stays available as its tool tip and
// accessible name.
QString StripChip::shownText() const {
    return face_.form == ChipFace::Form::compact ? compactChipText(face_.title) : face_.title;
}

// An unchanged face costs nothing, but faced_ lets the first one through even if it equals a
// default ChipFace, because name, visibility and layout have not been set from a face before.
void StripChip::setFace(const ChipFace& face) {
    if (faced_ && face == face_) return;
    faced_ = true;
    face_ = face;
    setAccessibleName(face_.title);
    setToolTip(face_.form == ChipFace::Form::compact ? plainToolTip(face_.title) : QString());
    close_->setVisible(face_.closable && face_.exists);
    setVisible(face_.exists);
    followRename();
    // The size hints depend on the face, so the layout is told. The children are placed here too,
    // since a face can change without a resize, and then no resizeEvent would place them.
    updateGeometry();
    placeChildren();
    update();
}

// Both the double-click and the field ask here, so a chip that cannot show the field does not
// start a rename by double-click.
bool StripChip::renamable() const {
    return face_.form == ChipFace::Form::full &&
           (ref_.kind() == StripRef::Kind::terminal || ref_.kind() == StripRef::Kind::sftp);
}

StripChip::Metrics StripChip::metrics() const {
    Metrics m;
    m.font = font();
    m.font.setPixelSize(titlePixels);
    const QFontMetrics fm(m.font);
    // The close button's size counts even on a chip without one, so chips with the same font are
    // equally high.
    m.height = 2 * verticalPadding + std::max(fm.height(), closeSize);
    if (face_.form == ChipFace::Form::compact) {
        m.padding = compactPadding;
        m.spacing = compactSpacing;
        m.lead = symbolSize;
        m.titleWidth = fm.horizontalAdvance(shownText());
        return m;
    }
    // A dot wins over an icon, as it does in paintEvent; if the two choices differed, the title
    // would be painted with more or less room than was measured for it.
    m.lead = face_.dot != ChipFace::Dot::none ? dotSize : (face_.icon.isEmpty() ? 0 : symbolSize);
    m.titleWidth = face_.renaming ? renameFieldWidth : fm.horizontalAdvance(face_.title);
    return m;
}

// A full chip with a dot, a 200 px title, the unsaved mark and a close button asks for 20 + 200 +
// 13 + 12 + 20 = 265 px.
QSize StripChip::sizeHint() const {
    const Metrics m = metrics();
    int width = 2 * m.padding + m.titleWidth;
    if (m.lead > 0) width += m.lead + m.spacing;
    if (face_.form == ChipFace::Form::full) {
        if (face_.unsaved) width += m.spacing + unsavedSize;
        if (face_.closable) width += m.spacing + closeSize;
    }
    return {width, m.height};
}

// Only the title gives way. In a 265 px chip with a 200 px title it may shrink to 72, which makes
// 137; a 40 px title keeps its 40. While renaming nothing shrinks, as the field's width is fixed.
QSize StripChip::minimumSizeHint() const {
    const QSize full = sizeHint();
    if (face_.form == ChipFace::Form::compact || face_.renaming) return full;
    const Metrics m = metrics();
    return {full.width() - m.titleWidth + std::min(m.titleWidth, shortestTitle), full.height()};
}

void StripChip::placeChildren() {
    const Metrics m = metrics();
    // isVisibleTo tells whether the button would show along with the chip, so it is also placed
    // while the chip itself is still hidden.
    if (close_->isVisibleTo(this)) {
        close_->move(width() - m.padding - closeSize, (height() - closeSize) / 2);
    }
    if (!rename_->isHidden()) {
        // The same x that paintEvent reaches after the dot or icon, so the field sits where the
        // title was.
        const int x = m.padding + (m.lead > 0 ? m.lead + m.spacing : 0);
        const int fieldHeight = std::min(height(), QFontMetrics(m.font).height() + 4);
        rename_->setGeometry(x, (height() - fieldHeight) / 2, renameFieldWidth, fieldHeight);
    }
}

void StripChip::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeChildren();
}

void StripChip::paintEvent(QPaintEvent*) {
    const Palette& palette = theme_.palette();
    const Metrics m = metrics();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Rounded at the top; the active chip runs into the pane below it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(face_.active ? palette.terminalBackground : palette.raisedSurface);
    painter.setClipRect(rect());
    // The shape reaches a corner's radius below the chip and the clip cuts that part off, which
    // leaves the bottom corners square.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, cornerRadius), cornerRadius, cornerRadius);
    painter.setClipping(false);

    const QColor textColor = face_.active ? palette.textPrimary : palette.textMuted;
    const QColor symbolColor = face_.active ? palette.accentLight : palette.textFaint;
    const int middle = height() / 2;
    int x = m.padding;

    // A compact chip paints its icon even when the face carries a dot, in line with the symbol's
    // width that metrics reserves for it.
    if (face_.dot != ChipFace::Dot::none && face_.form == ChipFace::Form::full) {
        painter.setBrush(face_.dot == ChipFace::Dot::connected ? palette.connected : palette.idleDot);
        painter.drawEllipse(QRectF(x, middle - dotSize / 2.0, dotSize, dotSize));
        x += dotSize + m.spacing;
    } else if (!face_.icon.isEmpty()) {
        const QPixmap symbol = symbolPixmap(face_.icon, symbolSize, symbolColor, devicePixelRatioF());
        painter.drawPixmap(QPoint(x, middle - symbolSize / 2), symbol);
        x += symbolSize + m.spacing;
    }

    // The title has to stop here. In the 265 px chip of the size hint's example, right becomes 265
    // - 10 - 20 - 12 = 223 and x is 23, which leaves exactly the title's 200.
    int right = width() - m.padding;
    if (face_.form == ChipFace::Form::full && face_.closable) right -= closeSize + m.spacing;
    if (face_.form == ChipFace::Form::full && face_.unsaved) right -= unsavedSize + m.spacing;

    int titleEnd = x;
    // While renaming, the field stands in the title's place. A compact chip gets no field, so its
    // title is painted in either case.
    if (!face_.renaming || face_.form == ChipFace::Form::compact) {
        painter.setFont(m.font);
        painter.setPen(textColor);
        const QFontMetrics fm(m.font);
        // Measured as the size hint measures it: a title given its own
        // width is never elided (elidedText rounds otherwise).
        const QString shown = shownText();
        const int room = std::max(0, right - x);
        const QString text = fm.horizontalAdvance(shown) <= room ? shown : fm.elidedText(shown, Qt::ElideRight, room);
        painter.drawText(QRect(x, 0, std::max(0, right - x), height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        titleEnd = x + fm.horizontalAdvance(text);
    } else {
        titleEnd = x + renameFieldWidth;
    }

    // The mark follows the end of the text as drawn, after any eliding, so in a chip wider than
    // its hint it stays beside the title.
    if (face_.form == ChipFace::Form::full && face_.unsaved) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.reconnecting);
        painter.drawEllipse(QRectF(titleEnd + m.spacing, middle - unsavedSize / 2.0, unsavedSize, unsavedSize));
    }

    if (face_.form == ChipFace::Form::compact) {
        const QPixmap pin = symbolPixmap(QStringLiteral("pin.fill"), pinSize, palette.accentLight, devicePixelRatioF());
        painter.drawPixmap(QPoint(width() - pinPadding - pinSize, pinPadding), pin);
    }
}

// Renaming.

void StripChip::followRename() {
    // Runs on each new face and on each rename signal from the model, so repeated calls must leave
    // a field in use undisturbed.
    const bool renaming = face_.renaming && renamable();
    if (!renaming) {
        if (!rename_->isHidden()) {
            // The keyboard stays on the chip rather than wandering off.
            if (rename_->hasFocus()) setFocus(Qt::OtherFocusReason);
            rename_->hide();
        }
        return;
    }
    // Equal text is not set again: setText moves the caret to the end and drops the selection,
    // which would disturb someone typing in the middle of the name.
    if (rename_->text() != model_.editTabText()) rename_->setText(model_.editTabText());
    if (rename_->isHidden()) {
        rename_->show();
        placeChildren();
    }
    // A field that already has the focus is left alone; otherwise each change of the text would
    // select everything again and the next key would replace it.
    if (model_.renamingFocused() && !rename_->hasFocus()) {
        rename_->setFocus(Qt::OtherFocusReason);
        // Typing replaces the name; an arrow key keeps it.
        rename_->selectAll();
    }
}

// Only tells the model. The field stays up until a face without renaming arrives and followRename
// hides it.
void StripChip::commitRename() {
    if (!face_.renaming) return;
    if (ref_.kind() == StripRef::Kind::terminal) model_.commitTerminalRename();
    if (ref_.kind() == StripRef::Kind::sftp) model_.commitSFTPRename();
}

// Escape's way out, reached through eventFilter. The model ends the two kinds of rename by
// different calls.
void StripChip::cancelRename() {
    if (!face_.renaming) return;
    if (ref_.kind() == StripRef::Kind::terminal) model_.endTabRename();
    if (ref_.kind() == StripRef::Kind::sftp) model_.cancelTabRename();
}

// The field has the keyboard during a rename, so Escape is caught on its way there; returning true
// keeps it from the field.
bool StripChip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rename_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelRename();
        return true;
    }
    return QAbstractButton::eventFilter(watched, event);
}

// Mouse and keyboard.

void StripChip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressPosition_ = event->position().toPoint();
    QAbstractButton::mousePressEvent(event);
}

void StripChip::mouseMoveEvent(QMouseEvent* event) {
    // The distance is across plus down: with a start distance of 10, 6 across and 4 down begin a
    // drag. isDown limits this to a press the button still holds.
    const bool pulled = (event->buttons() & Qt::LeftButton) && isDown() &&
                        (event->position().toPoint() - pressPosition_).manhattanLength() >=
                            QApplication::startDragDistance();
    if (pulled && !dragging_) {
        startDrag();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void StripChip::mouseDoubleClickEvent(QMouseEvent* event) {
    // The first click of the pair has already selected the tab. On other chips the default handler
    // treats the second press as an ordinary one.
    if (event->button() == Qt::LeftButton && renamable()) {
        // Not a click: the terminal must not take the keyboard from the field.
        event->accept();
        model_.performChipCommand(ChipCommand::rename, ref_);
        return;
    }
    QAbstractButton::mouseDoubleClickEvent(event);
}

void StripChip::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        event->accept();
        showMenu(menuPosition());
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QPoint StripChip::menuPosition() const { return mapToGlobal(QPoint(0, height())); }

void StripChip::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // A menu asked for without the mouse opens at the chip's bottom left corner, since the pointer
    // may be elsewhere.
    showMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : menuPosition());
}

// Returns while the menu is still open, and the menu deletes itself on closing, so a caller must
// not keep the bare pointer. The commands work on a guarded model pointer and a copy of the ref,
// not on the chip.
QMenu* StripChip::showMenu(const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(plainActionText(face_.title));
    const QPointer<MainWindowModel> model(&model_);
    addEntries(*menu, model_.chipMenu(ref_), [model, ref = ref_](ChipCommand command) {
        if (model) model->performChipCommand(command, ref);
    });
    menu->popup(globalPos);
    return menu;
}

// Dragging.

void StripChip::startDrag() {
    // The press becomes a drag, so the button must no longer count as held down.
    setDown(false);
    const QPointer<StripChip> self(this);
    // Set before exec, because the other chips read it in dragEnterEvent while exec is still
    // running.
    model_.setDraggingRef(ref_);
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    // Chips refuse a drag without text, so the payload needs some; which tab is moving is known
    // from the model alone.
    payload->setText(dragText);
    drag->setMimeData(payload);
    drag->setPixmap(grab());
    // The picture hangs from the point that was pressed, so the chip seems to be held where it was
    // taken.
    drag->setHotSpot(pressPosition_);
    dragging_ = true;
    // Returns only when the drag is over, handling events meanwhile. The chip may be destroyed in
    // that time, so self is checked before any member is touched.
    drag->exec(Qt::CopyAction);
    if (!self) return;
    dragging_ = false;
    // However the drag ended, on a chip or anywhere else.
    model_.setDraggingRef(std::nullopt);
    if (retired_) deleteLater();
}

// The chip disappears at once, but during its own drag the deletion is left to startDrag, which
// still uses the chip after exec returns.
void StripChip::retire() {
    retired_ = true;
    hide();
    if (!dragging_) deleteLater();
}

void StripChip::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Copy is forced so that a source in another application is not told its text was moved, which
    // could make it delete the original.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const std::optional<StripRef> dragged = model_.draggingRef();
    // The order changes as soon as the drag enters, before any drop. A chip entered by its own
    // drag stays put, and without a dragging ref, as with text from elsewhere, nothing moves.
    if (dragged && !(*dragged == ref_)) model_.moveStripRef(*dragged, ref_);
}

void StripChip::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Moves within the chip only renew the acceptance; reordering here as well would repeat the
    // move for every step of the pointer.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void StripChip::dropEvent(QDropEvent* event) {
    // The order changed on entering; a drop only ends the drag. Text from
    // elsewhere is taken and dropped.
    model_.setDraggingRef(std::nullopt);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace orrindel
