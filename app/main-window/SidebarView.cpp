#include <app/main-window/SidebarView.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/SidebarDelegate.hpp>
#include <app/main-window/SidebarMenus.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/shell/ThemeStyle.hpp>

#include <QContextMenuEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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

QString sidebarStyleSheet(const Palette& p) {
    return QStringLiteral(R"(
QLineEdit#sidebarSearch { background: %1; border: 1px solid %2; border-radius: 6px; padding: 6px; color: %3;
  selection-background-color: %4; selection-color: %5; }
QLabel#vaultsHeader { color: %6; font-size: 13px; font-weight: 600; }
QToolButton#newVaultButton { background: transparent; border: 1px solid transparent; border-radius: 5px; padding: 0px; }
QToolButton#newVaultButton:hover { background: %7; }
QListView#sidebarList { background: transparent; border: none; outline: none; }
QFrame#sidebarDivider { background: %2; border: none; min-height: 1px; max-height: 1px; }
)")
        .arg(cssColor(p.fieldBackground), cssColor(p.borderSubtle), cssColor(p.textPrimary),
             cssColor(p.selectionBackground), cssColor(p.selectionText), cssColor(p.textSecondary),
             cssColor(p.textPrimary, 0.08));
}

// Adds the entries to menu; each command runs `perform`.
void addEntries(QMenu& menu, const SidebarMenu& entries, const std::function<void(SidebarCommand)>& perform) {
    for (const SidebarMenuEntry& entry : entries) {
        switch (entry.kind) {
        case SidebarMenuEntry::Kind::divider: menu.addSeparator(); break;
        case SidebarMenuEntry::Kind::submenu: {
            QMenu* sub = menu.addMenu(plainActionText(entry.text));
            addEntries(*sub, entry.submenu, perform);
            break;
        }
        case SidebarMenuEntry::Kind::command: {
            QAction* action = menu.addAction(plainActionText(entry.text));
            action->setEnabled(entry.enabled);
            action->setProperty("destructive", entry.role == SidebarMenuEntry::Role::destructive);
            const SidebarCommand command = entry.command;
            QObject::connect(action, &QAction::triggered, &menu, [perform, command] { perform(command); });
            break;
        }
        }
    }
}

}  // namespace

SidebarList::SidebarList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("sidebarList"));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Vaults"));
}

void SidebarList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The keyboard's place is always shown: the first row in view when there is none.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0) {
        QModelIndex first = indexAt(QPoint(0, 0));
        if (!first.isValid()) first = model()->index(0, 0);
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    }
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
        index = currentIndex();
        if (index.isValid()) {
            const QRect rect = visualRect(index);
            at = viewport()->mapToGlobal(QPoint(rect.left() + 24, rect.bottom()));
        }
    }
    if (!index.isValid()) return;
    setCurrentIndex(index);
    emit menuRequested(index.row(), at);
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
    painter.drawPixmap(QPoint(x + (managerSymbolFrame - managerSymbolSize) / 2, (height() - managerSymbolSize) / 2),
                       symbol);
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(current_ ? palette.textPrimary : palette.textSecondary);
    const QRect textBox(x + managerSymbolFrame + 8, 0, width() - (x + managerSymbolFrame + 8) - 6, height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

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

    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { clickRow(index.row()); });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (rows_->row(index.row()).kind == SidebarRow::Kind::host) openRow(index.row());
    });
    connect(list_, &SidebarList::rowOpened, this, &SidebarView::openRow);
    connect(list_, &SidebarList::menuRequested, this, &SidebarView::showMenu);
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, &SidebarView::rememberCurrentRow);
    connect(rows_, &QAbstractItemModel::modelReset, this, &SidebarView::restoreCurrentRow);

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
    refreshManagerRows();
    applyTheme();
}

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
        addEntries(*menu, vaultMenu(r.collapsed), [model, vault = tree.vault(r.record)](SidebarCommand command) {
            if (model) model->perform(command, vault);
        });
        break;
    }
    case SidebarRow::Kind::group: {
        menu->setTitle(plainActionText(tree.groupName(r.record)));
        addEntries(*menu, groupMenu(), [model, group = tree.group(r.record)](SidebarCommand command) {
            if (model) model->perform(command, group);
        });
        break;
    }
    case SidebarRow::Kind::host: {
        const HostRecord& host = tree.host(r.record);
        menu->setTitle(plainActionText(tree.hostLabel(r.record)));
        addEntries(*menu, hostMenu(host, tree.hostWarning(r.record), model_.opensFileBrowserTabs()),
                   [model, host](SidebarCommand command) {
                       if (model) model->perform(command, host);
                   });
        break;
    }
    }
    menu->popup(globalPos);
    return menu;
}

void SidebarView::rememberCurrentRow() {
    const QModelIndex current = list_->currentIndex();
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
        row = std::min(currentRowBeforeReset_, rows_->rowCount() - 1);
    }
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
    searchOfRows_ = model_.search();
}

void SidebarView::refreshManagerRows() {
    for (ManagerRow* row : managers_) row->setCurrent(model_.pane() == row->pane());
}

void SidebarView::applyTheme() {
    const Palette& palette = theme_.palette();
    setStyleSheet(sidebarStyleSheet(palette));
    newVault_->setIcon(symbolIcon(QStringLiteral("plus"), 14, palette.textSecondary));
    newVault_->setIconSize(QSize(14, 14));
    list_->viewport()->update();
    for (ManagerRow* row : managers_) row->update();
}

}  // namespace orrindel
