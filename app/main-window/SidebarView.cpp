/*
 * Shows the vault tree as a flat list between a search field and the manager buttons, and turns
 * mouse, keyboard, menu and drop input into calls on the main window model. The list widget knows
 * rows by number and signals them; the view looks each number up in the current rows before it
 * acts. When the rows are reset, the view first saves the keyboard's place, the scroll position
 * and the rename fields, then restores them by item, because row numbers do not survive. The text
 * and id of a rename live in the model, so its field can be destroyed and rebuilt without ending
 * the edit.
 */
#include <app/main-window/SidebarView.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/SidebarDelegate.hpp>
#include <app/main-window/SidebarMenus.hpp>
#include <app/main-window/SidebarRenameField.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace orrindel {

namespace {

constexpr int newVaultButtonSize = 20;
constexpr int managerSymbolSize = 14;
constexpr int managerSymbolFrame = 16;
constexpr qreal dragImageOpacity = 0.75;
constexpr int dragImageOffset = 14;

// The arguments fill %1 to %7 in the order given, so a new colour needs both a new number and a
// place at the matching position. Several numbers are used more than once: %2 is the search border
// and also the divider, and %3 to %5 are shared by the search and rename fields.
QString sidebarStyleSheet(const Palette& p) {
    return QStringLiteral(R"(
QLineEdit#sidebarSearch { background: %1; border: 1px solid %2; border-radius: 6px; padding: 6px; color: %3;
  selection-background-color: %4; selection-color: %5; }
QLabel#vaultsHeader { color: %6; font-size: 13px; font-weight: 600; }
QToolButton#newVaultButton { background: transparent; border: 1px solid transparent; border-radius: 5px; padding: 0px; }
QToolButton#newVaultButton:hover { background: %7; }
QListView#sidebarList { background: transparent; border: none; outline: none; }
QLineEdit#sidebarRenameField { background: transparent; border: none; padding: 0px; color: %3;
  selection-background-color: %4; selection-color: %5; }
QFrame#sidebarDivider { background: %2; border: none; min-height: 1px; max-height: 1px; }
)")
        .arg(cssColor(p.fieldBackground), cssColor(p.borderSubtle), cssColor(p.textPrimary),
             cssColor(p.selectionBackground), cssColor(p.selectionText), cssColor(p.textSecondary),
             cssColor(p.textPrimary, 0.08));
}

// Adds the entries to menu; each command runs `perform` with its entry.
void addEntries(QMenu& menu, const SidebarMenu& entries,
                const std::function<void(const SidebarMenuEntry&)>& perform) {
    for (const SidebarMenuEntry& entry : entries) {
        switch (entry.kind) {
        case SidebarMenuEntry::Kind::divider: menu.addSeparator(); break;
        case SidebarMenuEntry::Kind::submenu: {
            QMenu* sub = menu.addMenu(plainActionText(entry.text));
            // The same handler goes down to every level, so an entry in a submenu reaches the
            // caller just as a top-level one does.
            addEntries(*sub, entry.submenu, perform);
            break;
        }
        case SidebarMenuEntry::Kind::command: {
            QAction* action = menu.addAction(plainActionText(entry.text));
            action->setEnabled(entry.enabled);
            action->setProperty("destructive", entry.role == SidebarMenuEntry::Role::destructive);
            // Both captures are copies. The menu is shown without blocking, so the entry list it
            // was built from is gone by the time the user picks a command.
            QObject::connect(action, &QAction::triggered, &menu, [perform, entry] { perform(entry); });
            break;
        }
        }
    }
}

}  // namespace

SidebarList::SidebarList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("sidebarList"));
    // Lets the list measure one row and use that size for all of them, so every row must have the
    // same height.
    setUniformItemSizes(true);
    // With no selection, the current index alone marks the keyboard's place. That is why the code
    // below moves it with NoUpdate.
    setSelectionMode(QAbstractItemView::NoSelection);
    // No click or key opens an editor by itself; rename fields are put up as persistent editors by
    // the view.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is hidden but still holds the scroll position, which the view reads and sets around
    // a reset.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Vaults"));
    viewport()->setAcceptDrops(true);
}

void SidebarList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The keyboard's place is always shown.
    placeKeyboard();
}

// Does nothing when a row is already current. Otherwise it takes the row at the top of the visible
// area, so that tabbing into a scrolled list does not jump back to the start, and falls back to
// row 0 when no row is found there.
void SidebarList::placeKeyboard() {
    if (currentIndex().isValid() || !model() || model()->rowCount() == 0) return;
    QModelIndex first = indexAt(QPoint(0, 0));
    if (!first.isValid()) first = model()->index(0, 0);
    selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
}

void SidebarList::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool menuKey = key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        const QModelIndex current = currentIndex();
        if (!current.isValid()) return;
        if (menuKey) {
            const QRect rect = visualRect(current);
            // There is no pointer position for a keyboard menu, so it opens at the row's bottom
            // edge, 24 pixels in from its left.
            emit menuRequested(current.row(), viewport()->mapToGlobal(QPoint(rect.left() + 24, rect.bottom())));
        } else {
            emit rowOpened(current.row());
        }
        return;
    }
    QListView::keyPressEvent(event);
}

void SidebarList::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    QModelIndex index;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        index = indexAt(viewport()->mapFrom(this, event->pos()));
    } else {
        // A menu asked for without the mouse belongs to the keyboard's row and opens at the same
        // spot as in keyPressEvent.
        index = currentIndex();
        if (index.isValid()) {
            const QRect rect = visualRect(index);
            at = viewport()->mapToGlobal(QPoint(rect.left() + 24, rect.bottom()));
        }
    }
    if (!index.isValid()) return;
    // The row whose menu opens becomes the keyboard's place, so keys pressed after the menu closes
    // act on that same row.
    setCurrentIndex(index);
    emit menuRequested(index.row(), at);
}

void SidebarList::mousePressEvent(QMouseEvent* event) {
    // Cleared first, so that a press with another button or on empty space cannot leave an older
    // row ready to be dragged.
    pressRow_ = -1;
    if (event->button() == Qt::LeftButton) {
        pressPos_ = event->position().toPoint();
        const QModelIndex index = indexAt(pressPos_);
        if (index.isValid()) pressRow_ = index.row();
    }
    QListView::mousePressEvent(event);
}

void SidebarList::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of the horizontal and vertical moves: with a start distance of 10,
    // going 6 right and 4 down begins a drag. Below that the event goes to the base class and the
    // press can still become a click.
    if ((event->buttons() & Qt::LeftButton) && pressRow_ >= 0 &&
        (event->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        // Clearing the pressed row lets one press start at most one drag, however far the pointer
        // goes on moving.
        const int row = std::exchange(pressRow_, -1);
        dragRow(row);
        return;
    }
    QListView::mouseMoveEvent(event);
}

// Nothing happens when the row has gone since the press or the model offers no drag item for it.
// The payload travels as plain text and is parsed back in SidebarView::dropOnRow.
void SidebarList::dragRow(int row) {
    const auto* rows = qobject_cast<const SidebarModel*>(model());
    if (!rows || row >= rows->rowCount()) return;
    const std::optional<SidebarDragItem> item = rows->dragItem(row);
    if (!item) return;
    const QRect rect = visualRect(rows->index(row));
    auto* mime = new QMimeData;
    mime->setText(item->payload());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The row, faded, beside the pointer: the row under the pointer stays
    // in sight with its drop outline.
    const QPixmap rowImage = viewport()->grab(rect);
    // The grabbed image is measured in device pixels: a 200 by 28 row at ratio 2 gives 400 by 56.
    // The copy needs the same ratio before painting starts, or the row would be drawn at the wrong
    // scale.
    QPixmap image(rowImage.size());
    image.setDevicePixelRatio(rowImage.devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(dragImageOpacity);
    painter.drawPixmap(0, 0, rowImage);
    // Painting has to end before the pixmap is handed to the drag.
    painter.end();
    drag->setPixmap(image);
    // A negative hot spot puts the image's top left corner 14 pixels right of and below the
    // pointer, instead of under it.
    drag->setHotSpot(QPoint(-dragImageOffset, -dragImageOffset));
    setState(DraggingState);
    // Returns once the drag has ended. Events are handled meanwhile, so the rows may have changed
    // by then, and nothing after this line uses the row or its rectangle.
    drag->exec(Qt::CopyAction);
    setState(NoState);
}

// Gives the row under the pointer, or an invalid index for empty space, for data without text, and
// for a source that does not allow copying. Hovering and dropping both ask here, so the outlined
// row is the one that receives the drop.
QModelIndex SidebarList::dropIndex(const QDropEvent& event) const {
    if (!event.mimeData() || !event.mimeData()->hasText() || !(event.possibleActions() & Qt::CopyAction)) return {};
    return indexAt(event.position().toPoint());
}

// Judges the data alone and not the position, because a drag may enter over empty space and reach
// a row later. The action is set to copy explicitly, since the source may propose another one.
void SidebarList::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData() || !event->mimeData()->hasText() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SidebarList::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The base class handler is not called, so scrolling near the edges is started here. With a
    // margin of 16 and a viewport 300 high, that is above y 16 or below y 284.
    if (hasAutoScroll() && (pos.y() < autoScrollMargin() || pos.y() > viewport()->height() - autoScrollMargin())) {
        startAutoScroll();
    }
    const QModelIndex index = dropIndex(*event);
    // Sent before the event is answered, with -1 over empty space, so the outline of the last row
    // goes away even when the position is refused.
    emit dropHovered(index.isValid() ? index.row() : -1);
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void SidebarList::dragLeaveEvent(QDragLeaveEvent* event) {
    stopAutoScroll();
    emit dropHovered(-1);
    event->accept();
}

void SidebarList::dropEvent(QDropEvent* event) {
    stopAutoScroll();
    // A drop is not followed by a leave event, so the scrolling and the outline have to be ended
    // here too, whether or not the drop is taken.
    emit dropHovered(-1);
    const QModelIndex index = dropIndex(*event);
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit textDropped(index.row(), event->mimeData()->text());
}

ManagerRow::ManagerRow(const QString& title, const QString& symbol, ContentPane pane, ThemeManager& theme,
                       QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), pane_(std::move(pane)), theme_(theme) {
    setObjectName(QStringLiteral("managerRow"));
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ManagerRow::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    update();
}

// The font size must match the one in paintEvent. The width is the symbol frame, a gap of 8, the
// text and 6 on each side: a text 30 wide asks for 16 + 8 + 30 + 12 = 66. The height is the taller
// of text and symbol plus 10.
QSize ManagerRow::sizeHint() const {
    QFont font = this->font();
    font.setPixelSize(13);
    return {managerSymbolFrame + 8 + QFontMetrics(font).horizontalAdvance(text()) + 12,
            std::max(QFontMetrics(font).height(), managerSymbolSize) + 10};
}

void ManagerRow::paintEvent(QPaintEvent*) {
    const Palette& palette = theme_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The current row has a solid fill, and hover or focus alone gives a faint tint of the text
    // colour. A current row therefore looks the same whether or not the pointer is on it.
    if (current_ || underMouse() || hasFocus()) {
        QColor fill = current_ ? palette.raisedSurface : palette.textPrimary;
        if (!current_) fill.setAlphaF(0.06);
        painter.setBrush(fill);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(frame, 6, 6);
    }
    const int x = 6;
    const QPixmap symbol =
        symbolPixmap(symbol_, managerSymbolSize, palette.textSecondary, devicePixelRatioF());
    // Centres the symbol in its frame: (16 - 14) / 2 = 1, so it starts at x 7, and at y 6 in a row
    // 26 high.
    painter.drawPixmap(QPoint(x + (managerSymbolFrame - managerSymbolSize) / 2, (height() - managerSymbolSize) / 2),
                       symbol);
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(current_ ? palette.textPrimary : palette.textSecondary);
    // The text starts at 6 + 16 + 8 = 30 and stops 6 before the right edge, so a row 200 wide
    // leaves it 164. Longer titles end in an ellipsis.
    const QRect textBox(x + managerSymbolFrame + 8, 0, width() - (x + managerSymbolFrame + 8) - 6, height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

// The child widgets are created without a parent and get one when they are added to the layouts
// below. The row model and the delegate are owned by the view from the start.
SidebarView::SidebarView(MainWindowModel& model, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      model_(model),
      theme_(theme),
      rows_(new SidebarModel(model, this)),
      delegate_(new SidebarDelegate(theme, this)),
      search_(new QLineEdit),
      header_(new QLabel(QStringLiteral("Vaults"))),
      newVault_(new QToolButton),
      list_(new SidebarList) {
    setObjectName(QStringLiteral("sidebarColumn"));
    // A subclass of QWidget draws a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);

    search_->setObjectName(QStringLiteral("sidebarSearch"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setAccessibleName(QStringLiteral("Search"));
    connect(search_, &QLineEdit::textChanged, &model_, &MainWindowModel::setSearch);

    header_->setObjectName(QStringLiteral("vaultsHeader"));
    header_->setTextFormat(Qt::PlainText);
    newVault_->setObjectName(QStringLiteral("newVaultButton"));
    newVault_->setFixedSize(newVaultButtonSize, newVaultButtonSize);
    newVault_->setToolTip(plainToolTip(QStringLiteral("New vault")));
    newVault_->setAccessibleName(QStringLiteral("New vault"));
    newVault_->setFocusPolicy(Qt::StrongFocus);
    connect(newVault_, &QToolButton::clicked, &model_, [this] { model_.setSheet(SidebarSheet::newVault()); });

    // Must come before the reset connections below. Slots run in the order they were connected, so
    // the list has finished its own reset when restoreCurrentRow sets the current row and the
    // scroll position again.
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { clickRow(index.row()); });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // For a vault or group openRow would fold it, which a click already does, so just hosts
        // pass.
        if (rows_->row(index.row()).kind == SidebarRow::Kind::host) openRow(index.row());
    });
    connect(list_, &SidebarList::rowOpened, this, &SidebarView::openRow);
    connect(list_, &SidebarList::menuRequested, this, &SidebarView::showMenu);
    connect(list_, &SidebarList::dropHovered, this, [this](int row) {
        // The hover is kept in the model as the id of the drop target, not as a row number;
        // leaving all rows clears it.
        model_.setDropHoverID(row >= 0 ? std::optional<QString>(rows_->dropTarget(row).hoverID()) : std::nullopt);
    });
    connect(list_, &SidebarList::textDropped, this, &SidebarView::dropOnRow);
    connect(&model_, &MainWindowModel::dropHoverChanged, list_->viewport(), qOverload<>(&QWidget::update));
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, &SidebarView::rememberCurrentRow);
    connect(rows_, &QAbstractItemModel::modelReset, this, &SidebarView::restoreCurrentRow);
    connect(&model_, &MainWindowModel::renameChanged, this, &SidebarView::followRename);
    connect(&model_, &MainWindowModel::renameTextChanged, this, &SidebarView::followRenameText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 10, 10, 10);
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);

    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(14, 0, 14, 4);
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    headerRow->addWidget(newVault_);
    layout->addLayout(headerRow);

    layout->addWidget(list_, 1);

    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(10, 0, 10, 0);
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("sidebarDivider"));
    dividerRow->addWidget(divider);
    layout->addLayout(dividerRow);

    auto* managers = new QVBoxLayout;
    managers->setContentsMargins(8, 6, 8, 6);
    managers->setSpacing(2);
    managers_ = {
        new ManagerRow(QStringLiteral("Keys"), QStringLiteral("key"), ContentPane::keys(), theme_),
        new ManagerRow(QStringLiteral("Port forwarding"), QStringLiteral("arrow.left.arrow.right"),
                       ContentPane::forwarding(), theme_),
        new ManagerRow(QStringLiteral("Known hosts"), QStringLiteral("checkmark.shield"), ContentPane::knownHosts(),
                       theme_),
    };
    for (ManagerRow* row : managers_) {
        managers->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, row] { model_.openManagerPane(row->pane()); });
    }
    layout->addLayout(managers);

    // Reading order.
    setTabOrder(search_, newVault_);
    setTabOrder(newVault_, list_);
    setTabOrder(list_, managers_[0]);
    setTabOrder(managers_[0], managers_[1]);
    setTabOrder(managers_[1], managers_[2]);

    connect(&model_, &MainWindowModel::paneChanged, this, &SidebarView::refreshManagerRows);
    connect(&theme_, &ThemeManager::currentChanged, this, &SidebarView::applyTheme);
    // The signals report changes alone, so the first state of the manager rows and the theme is
    // applied by hand.
    refreshManagerRows();
    applyTheme();
}

// Folds or unfolds a vault or group. A click on a host has no effect here; hosts open through
// openRow.
void SidebarView::clickRow(int row) {
    if (row < 0 || row >= rows_->rowCount()) return;
    const SidebarRow& r = rows_->row(row);
    if (r.kind == SidebarRow::Kind::vault) model_.toggleVaultCollapsed(rows_->tree().vaultID(r.record));
    if (r.kind == SidebarRow::Kind::group) model_.toggleGroupCollapsed(rows_->tree().groupID(r.record));
}

void SidebarView::openRow(int row) {
    if (row < 0 || row >= rows_->rowCount()) return;
    const SidebarRow& r = rows_->row(row);
    if (r.kind != SidebarRow::Kind::host) {
        clickRow(row);
        return;
    }
    const SidebarIndex& tree = rows_->tree();
    // Copies: opening may change what the rows are built from.
    const HostRecord host = tree.host(r.record);
    const std::optional<QString> warning = tree.hostWarning(r.record);
    model_.openHost(host, warning);
}

// Returns the open menu, or null when there is no such row. The menu deletes itself on closing, so
// a caller must not keep the pointer. Because the rows can be rebuilt while it is open, the
// handlers hold copies of the record instead of the row number, and a guarded pointer in case the
// model goes first.
QMenu* SidebarView::showMenu(int row, const QPoint& globalPos) {
    if (row < 0 || row >= rows_->rowCount()) return nullptr;
    const SidebarRow& r = rows_->row(row);
    const SidebarIndex& tree = rows_->tree();
    auto* menu = new QMenu(list_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MainWindowModel> model(&model_);
    switch (r.kind) {
    case SidebarRow::Kind::vault: {
        menu->setTitle(plainActionText(tree.vaultName(r.record)));
        addEntries(*menu, vaultMenu(r.collapsed), [model, vault = tree.vault(r.record)](const SidebarMenuEntry& entry) {
            if (model) model->perform(entry.command, vault);
        });
        break;
    }
    case SidebarRow::Kind::group: {
        const HostGroupRecord& group = tree.group(r.record);
        menu->setTitle(plainActionText(tree.groupName(r.record)));
        addEntries(*menu, groupMenu(group, moveTargets(tree)), [model, group](const SidebarMenuEntry& entry) {
            if (!model) return;
            // An entry with a destination is a move, and its command is then not looked at. Hosts
            // below follow the same rule.
            if (entry.destination) {
                model->moveGroupTask(group, *entry.destination);
            } else {
                model->perform(entry.command, group);
            }
        });
        break;
    }
    case SidebarRow::Kind::host: {
        const HostRecord& host = tree.host(r.record);
        menu->setTitle(plainActionText(tree.hostLabel(r.record)));
        addEntries(*menu,
                   hostMenu(host, tree.hostWarning(r.record), model_.opensFileBrowserTabs(), moveTargets(tree)),
                   [model, host](const SidebarMenuEntry& entry) {
                       if (!model) return;
                       if (entry.destination) {
                           model->moveHostTask(host, *entry.destination);
                       } else {
                           model->perform(entry.command, host);
                       }
                   });
        break;
    }
    }
    // Shows the menu and returns at once; the choice arrives later through the handlers.
    menu->popup(globalPos);
    return menu;
}

void SidebarView::rememberCurrentRow() {
    // Before the current row is read: a field with the focus hands it to the list.
    takeDownRenameFields();
    const QModelIndex current = list_->currentIndex();
    // The key finds the item again wherever it lands. The row number is the fallback for an item
    // that is gone, and -1 stands for no current row.
    currentBeforeReset_.reset();
    currentRowBeforeReset_ = current.isValid() ? current.row() : -1;
    if (current.isValid()) currentBeforeReset_ = rows_->keyOf(current.row());
    scrollBeforeReset_ = list_->verticalScrollBar()->value();
}

void SidebarView::restoreCurrentRow() {
    // The item keeps the keyboard's place. When it is gone (deleted, or
    // hidden by the search or a fold), a list with the focus keeps a row at
    // the same place, so that the focus stays visible; another list starts
    // again from the top when it gets the focus.
    int row = currentBeforeReset_ ? rows_->rowOf(*currentBeforeReset_) : -1;
    if (row < 0 && currentBeforeReset_ && list_->hasFocus()) {
        // If row 7 was current and five rows are left, min(7, 4) picks the last one. With no rows
        // left the result is -1, and the current index is cleared.
        row = std::min(currentRowBeforeReset_, rows_->rowCount() - 1);
    }
    // Done before the scroll position is put back, because making a row current can scroll the
    // list to it.
    list_->selectionModel()->setCurrentIndex(row >= 0 ? rows_->index(row) : QModelIndex(),
                                             QItemSelectionModel::NoUpdate);
    currentBeforeReset_.reset();

    // The scroll range follows the new rows only once they are laid out.
    list_->doItemsLayout();
    // New search results are read from the top; otherwise the list stays
    // where it was.
    if (model_.search() != searchOfRows_) {
        list_->verticalScrollBar()->setValue(0);
    } else {
        list_->verticalScrollBar()->setValue(scrollBeforeReset_);
    }
    // Remembered for the next reset, so a later reload under the same search keeps the scroll
    // position.
    searchOfRows_ = model_.search();
    // A list that took the keyboard before it had rows (the window's first
    // load) shows its place once they come.
    if (list_->hasFocus()) list_->placeKeyboard();
    // Comes last, so that a rename which holds the focus decides the current row over the one
    // restored above.
    putUpRenameFields();
}

// Text that is not one of the sidebar's own payloads is ignored, since any program can drag text
// here. The target is worked out now and stored with the queued call, because the same row number
// may mean another item by the time it runs.
void SidebarView::dropOnRow(int row, const QString& text) {
    if (row < 0 || row >= rows_->rowCount()) return;
    const std::optional<SidebarDragItem> item = SidebarDragItem::fromPayload(text);
    if (!item) return;
    // The move runs on a later turn, once the drop has been answered.
    QMetaObject::invokeMethod(
        &model_, [model = &model_, item = *item, target = rows_->dropTarget(row)] { model->performSidebarDrop(item, target); },
        Qt::QueuedConnection);
}

// Slot 0 belongs to groups and slot 1 to hosts. The result is null while no field is up.
SidebarRenameField* SidebarView::groupRenameField() const { return renames_[0].field; }

SidebarRenameField* SidebarView::hostRenameField() const { return renames_[1].field; }

const std::optional<std::string>& SidebarView::editingID(const RenameSlot& slot) const {
    return slot.kind == SidebarRow::Kind::group ? model_.editingGroupID() : model_.editingHostID();
}

void SidebarView::followRename() {
    for (RenameSlot& slot : renames_) {
        const std::optional<std::string>& id = editingID(slot);
        // One signal serves both kinds of rename, so the slot whose id did not change is left
        // alone. seenID is the last id the model reported, while id is the one the open field was
        // made for.
        if (id == slot.seenID) continue;
        slot.seenID = id;
        // An ended edit gives the focus back to the list at once; a new one
        // opens its field when the rows show it, on the next turn.
        if (slot.field && id != slot.id) closeRenameField(slot);
        // Marks a new edit until its field is up, which is how putUpRenameFields tells it from a
        // field that is merely rebuilt.
        slot.focusWanted = id.has_value();
    }
}

void SidebarView::followRenameText() {
    for (RenameSlot& slot : renames_) {
        if (!slot.field) continue;
        const QString& text = slot.kind == SidebarRow::Kind::group ? model_.editGroupText() : model_.editHostText();
        // Typing comes back from the model as the same text, and setting it again would throw the
        // cursor to the end. Setting text from code does not emit textEdited, so no change is sent
        // back to the model.
        if (slot.field->text() != text) slot.field->setText(text);
    }
}

void SidebarView::takeDownRenameFields() {
    // The rebuild closes every editor: remember each field's state, and keep
    // the focus in the list meanwhile, without ending the edit.
    for (RenameSlot& slot : renames_) {
        SidebarRenameField* field = slot.field;
        if (!field) continue;
        // Must happen before the focus moves below: a focus loss that still reached the view would
        // commit the rename in the middle of a rebuild.
        disconnect(field, nullptr, this, nullptr);
        // The window's focus, also while another window is active.
        slot.hadFocus = field->window()->focusWidget() == field;
        slot.cursor = field->cursorPosition();
        // Is -1 when nothing is selected, and the cursor position is then used instead.
        slot.selectionStart = field->selectionStart();
        slot.selectionLength = static_cast<int>(field->selectedText().size());
        if (slot.hadFocus) list_->setFocus(Qt::OtherFocusReason);
        slot.field = nullptr;
    }
}

void SidebarView::putUpRenameFields() {
    for (RenameSlot& slot : renames_) {
        // Read and cleared in one step, so focus saved for one rebuild cannot be given back at a
        // later one.
        const bool hadFocus = std::exchange(slot.hadFocus, false);
        const std::optional<std::string>& id = editingID(slot);
        if (!id) {
            slot.focusWanted = false;
            continue;
        }
        const int row = rows_->rowOf({slot.kind, *id});
        if (row < 0 || !rows_->row(row).editing) {
            // The row is gone or hidden: its field lost the focus with it.
            // A new edit whose row is hidden (a group made in a collapsed
            // vault) takes the keyboard once its row is shown.
            if (hadFocus) commitRenameOnFocusLoss(slot);
            continue;
        }
        const bool newEdit = std::exchange(slot.focusWanted, false);
        openRenameField(slot, row);
        // A field that was up without the focus is rebuilt, but does not take the keyboard from
        // where it is now.
        if (!newEdit && !hadFocus) continue;
        list_->selectionModel()->setCurrentIndex(rows_->index(row), QItemSelectionModel::NoUpdate);
        slot.field->setFocus(Qt::OtherFocusReason);
        if (newEdit) {
            // A new edit starts with the cursor after the last character and nothing selected. A
            // rebuilt one gets its former selection or cursor back, so typing can go on across a
            // reload.
            slot.field->deselect();
            slot.field->setCursorPosition(static_cast<int>(slot.field->text().size()));
        } else if (slot.selectionStart >= 0) {
            slot.field->setSelection(slot.selectionStart, slot.selectionLength);
        } else {
            slot.field->setCursorPosition(slot.cursor);
        }
    }
}

void SidebarView::openRenameField(RenameSlot& slot, int row) {
    const QModelIndex index = rows_->index(row);
    list_->openPersistentEditor(index);
    auto* field = qobject_cast<SidebarRenameField*>(list_->indexWidget(index));
    if (!field) return;
    slot.field = field;
    // Kept so that closing and submitting can find the row again after rows have moved.
    slot.id = rows_->recordID(rows_->row(row));
    const bool group = slot.kind == SidebarRow::Kind::group;
    // Listens to textEdited, not textChanged, so that just the user's own edits reach the model.
    connect(field, &QLineEdit::textEdited, this, [this, group](const QString& text) {
        if (group) {
            model_.setEditGroupText(text);
        } else {
            model_.setEditHostText(text);
        }
    });
    // The handlers keep a reference to the slot, so the elements of renames_ must stay where they
    // are while a field is connected.
    connect(field, &SidebarRenameField::submitted, this, [this, &slot] { submitRename(slot); });
    connect(field, &SidebarRenameField::cancelled, this, [this, &slot] { cancelRename(slot); });
    connect(field, &SidebarRenameField::focusLost, this, [this, &slot] { commitRenameOnFocusLoss(slot); });
    // Reading order: the field sits in the list, before the manager rows.
    setTabOrder(list_, field);
    setTabOrder(field, managers_[0]);
}

// The slot is emptied and the signals cut before the focus goes to the list, so closing cannot
// commit a rename that has already ended. If the row is not found, no editor is closed here.
void SidebarView::closeRenameField(RenameSlot& slot) {
    SidebarRenameField* field = slot.field;
    slot.field = nullptr;
    disconnect(field, nullptr, this, nullptr);
    if (field->window()->focusWidget() == field) list_->setFocus(Qt::OtherFocusReason);
    const int row = rows_->rowOf({slot.kind, slot.id});
    if (row >= 0) list_->closePersistentEditor(rows_->index(row));
}

void SidebarView::submitRename(const RenameSlot& slot) {
    const int row = rows_->rowOf({slot.kind, slot.id});
    // Without a row there is no record to hand over, so the model finishes the edit as it does on
    // a focus loss.
    if (row < 0) {
        commitRenameOnFocusLoss(slot);
        return;
    }
    // Copies: the commit changes what the rows are built from.
    const SidebarIndex& tree = rows_->tree();
    if (slot.kind == SidebarRow::Kind::group) {
        model_.commitGroupRename(HostGroupRecord(tree.group(rows_->row(row).record)));
    } else {
        model_.commitHostRename(HostRecord(tree.host(rows_->row(row).record)));
    }
}

// Just tells the model. The field goes away when the model's editing id changes and followRename
// sees it.
void SidebarView::cancelRename(const RenameSlot& slot) {
    if (slot.kind == SidebarRow::Kind::group) {
        model_.cancelGroupRename();
    } else {
        model_.cancelHostRename();
    }
}

// Used when the field loses the focus and when its row is gone or hidden. No record is passed, so
// it also works without a row.
void SidebarView::commitRenameOnFocusLoss(const RenameSlot& slot) {
    if (slot.kind == SidebarRow::Kind::group) {
        model_.commitGroupRenameOnFocusLoss();
    } else {
        model_.commitHostRenameOnFocusLoss();
    }
}

void SidebarView::refreshManagerRows() {
    // setCurrent ignores an unchanged state, so a change of pane repaints just the rows it
    // concerns.
    for (ManagerRow* row : managers_) row->setCurrent(model_.pane() == row->pane());
}

void SidebarView::applyTheme() {
    const Palette& palette = theme_.palette();
    setStyleSheet(sidebarStyleSheet(palette));
    // The symbol is drawn in a palette colour, so the icon has to be made again for each theme.
    newVault_->setIcon(symbolIcon(QStringLiteral("plus"), 14, palette.textSecondary));
    newVault_->setIconSize(QSize(14, 14));
    // The list's rows and the manager rows take their colours from the theme while painting, not
    // from the style sheet, so they are asked to repaint.
    list_->viewport()->update();
    for (ManagerRow* row : managers_) row->update();
}

}  // namespace orrindel
