/*
 * Shows one file pane: toolbar, path bar, column header, file list and a footer for loading and
 * errors. The list turns mouse, menu and drag events into calls on the pane view, and KeyCapture
 * brings it the keys; the view then either changes the shared PaneModel or asks its owner through
 * the callbacks. The model's signals come back to refresh the widgets, so handlers seldom touch
 * them directly. A rename lives in the model as a path, and the edit field is made, moved and
 * closed to match it. Drops that no folder row takes are passed on to an ancestor widget that
 * accepts drops.
 */
#include <app/sftp-panes/SFTPPaneView.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/platform/TrimmedName.hpp>
#include <app/sftp-panes/KeyCapture.hpp>
#include <app/sftp-panes/PaneColumnHeader.hpp>
#include <app/sftp-panes/PaneColumns.hpp>
#include <app/sftp-panes/PaneKeys.hpp>
#include <app/sftp-panes/PaneListDelegate.hpp>
#include <app/sftp-panes/PaneListRows.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/PathBytes.hpp>
#include <app/sftp-panes/RenameField.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orrindel {

namespace {

constexpr int toolbarPadding = 8;
constexpr int toolbarSpacing = 8;
constexpr int toolSymbolSize = 14;
constexpr int toolButtonSize = 22;
constexpr int pathBarSpacing = 6;
constexpr int pathBarHorizontalPadding = 8;
constexpr int pathBarVerticalPadding = 5;
constexpr int footerPadding = 6;

// What the model's cursor is set to when the ".." row is clicked, as that row has no entry to take
// a path from.
const std::string parentRow = "..";

// The side label: one line in the caption font, cut short with an ellipsis
// where the toolbar has no room for all of it.
class SideLabel final : public QWidget {
public:
    explicit SideLabel(ThemeManager& theme, QWidget* parent = nullptr) : QWidget(parent), theme_(theme) {
        // The layout may give the label any width, even less than its hint, so a long text is cut
        // short in paintEvent instead of widening the pane.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }

    void setText(const QString& text) {
        text_ = text;
        setAccessibleName(text);
        setToolTip(text.isEmpty() ? QString() : plainToolTip(text));
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(captionFont());
        return {metrics.horizontalAdvance(text_), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFont font = captionFont();
        painter.setFont(font);
        painter.setPen(theme_.palette().accentLight);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font).elidedText(text_, Qt::ElideRight, width()));
    }

private:
    ThemeManager& theme_;
    QString text_;
};

// Made without a parent: the toolbar's layout adopts the button. Tab can reach it, but a click
// leaves the keyboard where it is, so using the toolbar does not take it from the file list.
QToolButton* toolButton(const QString& tip) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("paneToolButton"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setFixedSize(toolButtonSize, toolButtonSize);
    button->setIconSize(QSize(toolSymbolSize, toolSymbolSize));
    button->setToolTip(plainToolTip(tip));
    button->setAccessibleName(tip);
    return button;
}

// The nine colours fill %1 to %9 by position, so a new rule must keep the arguments in step with
// the markers. The selectors match object names set elsewhere here; a renamed widget loses its
// look without any error.
QString paneStyleSheet(const Palette& p) {
    return QStringLiteral(R"(
QWidget#paneToolbar { background: %1; }
QToolButton#paneToolButton { background: transparent; border: none; border-radius: 4px; padding: 0px; }
QToolButton#paneToolButton:hover { background: %2; }
QWidget#panePathBar { background: %3; border: none; border-bottom: 1px solid %4; }
QLineEdit#panePathField { background: transparent; border: none; padding: 0px; color: %5;
  selection-background-color: %6; selection-color: %7; }
QListView#paneList { background: %8; border: none; }
QLabel#paneError { color: %9; }
)")
        .arg(cssColor(p.raisedSurface), cssColor(p.textPrimary, 0.08), cssColor(p.fieldBackground),
             cssColor(p.borderSubtle), cssColor(p.textPrimary), cssColor(p.selectionBackground),
             cssColor(p.selectionText), cssColor(p.terminalBackground), cssColor(p.dangerText));
}

// A widget's own event handler, called directly: a drag event passed on
// from the list must not go through the application's drag bookkeeping,
// which would route it back to the list.
bool deliver(QWidget* target, QEvent* event) { return static_cast<QObject*>(target)->event(event); }

}  // namespace

// Scrolls ten times, with a wait before each, so that the row is still brought into view when the
// layout settles late; with an interval of 50 ms that takes about half a second. The arguments are
// taken by value because the coroutine outlives the call that starts it, and the shared pointer
// keeps the model alive meanwhile.
asio::awaitable<void> revealPaneRow(std::shared_ptr<PaneModel> pane, std::function<void(const std::string&)> scroll,
                                    std::string path, std::chrono::milliseconds interval) {
    constexpr int scrolls = 10;
    for (int i = 0; i < scrolls; ++i) {
        co_await guiDelay(interval);
        scroll(path);
    }
    // A newer request for another path may have come during the waits; that one must stay for its
    // own run to clear.
    if (pane->revealRequest() == path) pane->setRevealRequest(std::nullopt);
}

// PaneList

PaneList::PaneList(SFTPPaneView& view, QWidget* parent) : QListView(parent), view_(view) {
    // The list's own selecting, editing and dragging are turned off: selection and cursor live in
    // the PaneModel and are painted from there, and the handlers below start drags themselves.
    // Turning one of these back on would give the list a second state beside the model's.
    setObjectName(QStringLiteral("paneList"));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // A click takes the keyboard only off the row under rename (see mousePressEvent).
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Files"));
}

void PaneList::keyPressEvent(QKeyEvent* event) {
    // Keys the pane's handler left go on to the parent, never to the list's
    // own navigation.
    event->ignore();
}

void PaneList::mousePressEvent(QMouseEvent* event) {
    // A press begins a gesture of its own (the second press of a
    // double-click comes before its double-click event).
    afterDoubleClick_ = false;
    const QModelIndex index = indexAt(event->position().toPoint());
    // Clicking anywhere but on the row under rename ends the rename, as the
    // keyboard leaves its field; that row ignores clicks.
    if (!view_.isUnderRename(index.isValid() ? index.row() : -1)) setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // The press is only noted here; the click runs on release. A drag can thus begin on a row
    // without first changing the selection. The modifiers are those held at the press, whatever is
    // held at the release.
    pressRow_ = index.isValid() ? index.row() : -1;
    pressAt_ = event->position().toPoint();
    pressModifiers_ = event->modifiers();
    dragged_ = false;
    event->accept();
}

void PaneList::mouseMoveEvent(QMouseEvent* event) {
    // A drag needs the left button held, a press that began on a row, and no drag or double-click
    // already in this gesture.
    if (!(event->buttons() & Qt::LeftButton) || pressRow_ < 0 || dragged_ || afterDoubleClick_) return;
    // The distance is the sum of both directions: with a start distance of 10, a move of 6 across
    // and 5 down counts 11 and begins the drag.
    if ((event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    dragged_ = true;
    const int row = pressRow_;
    // Cleared before the drag starts, because startDrag does not return until the drag is over; a
    // release handled after that finds no pressed row and clicks nothing.
    pressRow_ = -1;
    view_.startDrag(row);
}

void PaneList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The flag and the pressed row are read and cleared first, so that no early return leaves them
    // behind for the next gesture. The release that ends a double-click does nothing more.
    const bool doubleClick = afterDoubleClick_;
    afterDoubleClick_ = false;
    const int pressed = pressRow_;
    pressRow_ = -1;
    if (doubleClick || dragged_ || pressed < 0) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // Releasing on another row, or on none, calls the click off.
    if (!index.isValid() || index.row() != pressed) return;
    view_.clickRow(pressed, pressModifiers_);
}

void PaneList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    afterDoubleClick_ = true;
    pressRow_ = -1;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) view_.doubleClickRow(index.row());
}

void PaneList::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
        view_.showMenu(index.isValid() ? index.row() : -1, event->globalPos());
        return;
    }
    // From the keyboard: the cursor row's menu, under the row.
    const auto& cursor = view_.model()->cursorPath();
    // Without a cursor, or with one whose row is not listed, row stays -1: the background menu
    // opens, near the top left of the list.
    const int row = cursor ? view_.rows().rowOf(*cursor) : -1;
    QPoint at = viewport()->mapToGlobal(QPoint(paneRowInset + paneIconFrame, 0));
    if (row >= 0) {
        const QRect rect = visualRect(view_.rows().index(row));
        at = viewport()->mapToGlobal(QPoint(rect.left() + paneRowInset + paneIconFrame, rect.bottom()));
    }
    view_.showMenu(row, at);
}

// The outline in paintEvent depends on whether the list has the keyboard, so gaining or losing it
// repaints the whole viewport.
void PaneList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    viewport()->update();
}

void PaneList::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

void PaneList::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // Drawn after the rows so that it lies over them.
    if (!view_.outlinesList()) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(view_.theme().palette().accentLight, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The 1.5 wide pen reaches 0.75 to each side of its path, so an inset of 1.75 puts the stroke
    // between 1 and 2.5 pixels from the edge and nothing of it is clipped.
    painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1.75, 1.75, -1.75, -1.75), 3, 3);
}

// The drag handlers go to the pane view without calling QListView, whose own drop handling would
// otherwise decide by the item model.
void PaneList::dragEnterEvent(QDragEnterEvent* event) { view_.listDragEnter(event); }

void PaneList::dragMoveEvent(QDragMoveEvent* event) { view_.listDragMove(event); }

void PaneList::dragLeaveEvent(QDragLeaveEvent*) { view_.listDragLeave(); }

void PaneList::dropEvent(QDropEvent* event) { view_.listDrop(event); }

// SFTPPaneView

SFTPPaneView::SFTPPaneView(std::shared_ptr<PaneModel> model, QString sideLabel, PaneViewCallbacks callbacks,
                           bool isActive, std::int64_t focusBump, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      sideLabel_(std::move(sideLabel)),
      callbacks_(std::move(callbacks)),
      isActive_(isActive),
      focusBump_(focusBump),
      theme_(theme),
      rows_(new PaneListRows(model_, this)) {
    setObjectName(QStringLiteral("paneView"));

    // The bars come first: the tab order and the refresh calls further down use the buttons and
    // the path field they create.
    toolbar_ = buildToolbar();
    pathBar_ = buildPathBar();
    header_ = new PaneColumnHeader(model_, theme_);

    list_ = new PaneList(*this);
    list_->setModel(rows_);
    // The delegate asks for a row's look through this function, so a change of selection or theme
    // needs just a repaint, not a change to the rows.
    delegate_ = new PaneListDelegate([this](int row) { return rowLook(row); }, model_, theme_, list_);
    list_->setItemDelegate(delegate_);
    keyCapture_ = new KeyCapture(*list_);
    keyCapture_->setOnKey([this](const QKeyEvent& key) { return handlePaneKey(PaneKeyEvent::from(key)); });
    // A click in the path field gives it the keyboard, whatever bumps come
    // meanwhile: Escape hands it back.
    keyCapture_->setYields([this] { return pathField_ && window()->focusWidget() == pathField_; });
    // Puts the same question as handlePaneKey but runs no command, so a key is claimed exactly
    // when the handler would take it. Keep both on decidePaneKey.
    keyCapture_->setClaimsKey(
        [this](const QKeyEvent& key) { return decidePaneKey(PaneKeyEvent::from(key), *model_).has_value(); });

    progress_ = new BusySpinner;
    progressRow_ = new QWidget;
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(footerPadding, footerPadding, footerPadding, footerPadding);
    progressLayout->addStretch(1);
    progressLayout->addWidget(progress_);
    progressLayout->addStretch(1);

    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("paneError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(captionFont());
    error_->setContentsMargins(footerPadding, footerPadding, footerPadding, footerPadding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(pathBar_);
    layout->addWidget(header_);
    layout->addWidget(list_, 1);
    layout->addWidget(progressRow_);
    layout->addWidget(error_);

    // Reading order.
    setTabOrder(back_, forward_);
    setTabOrder(forward_, refresh_);
    setTabOrder(refresh_, hidden_);
    setTabOrder(hidden_, change_);
    setTabOrder(change_, pathField_);
    // The sort titles are chained one after another between the path field and the list, however
    // many the header has.
    QWidget* previous = pathField_;
    for (QWidget* title : header_->sortButtons()) {
        setTabOrder(previous, title);
        previous = title;
    }
    setTabOrder(previous, list_);

    // The resize handles: each drag sets its column from the width it began with.
    const auto wire = [this](ResizeBoundaryCell* handle, double SFTPPaneView::*start, double (PaneModel::*width)() const,
                             void (PaneModel::*save)(double)) {
        // The width at the start of the drag is kept, and each later value is worked out from it,
        // not from the last one, so rounding or limits met on the way do not add up.
        handle->onStart = [this, start, width] { this->*start = (*model_.*width)(); };
        // The translation is subtracted, so dragging to the left widens the column: from a start
        // of 80, a translation of -15 saves 95 and one of 15 saves 65.
        const auto set = [this, start, save](double translation) { (*model_.*save)(this->*start - translation); };
        handle->onChanged = set;
        handle->onEnded = set;
    };
    wire(header_->resizeHandles()[0], &SFTPPaneView::dragStartExt_, &PaneModel::extWidth, &PaneModel::saveExtWidth);
    wire(header_->resizeHandles()[1], &SFTPPaneView::dragStartSize_, &PaneModel::sizeWidth,
         &PaneModel::saveSizeWidth);
    wire(header_->resizeHandles()[2], &SFTPPaneView::dragStartModified_, &PaneModel::modifiedWidth,
         &PaneModel::saveModifiedWidth);

    PaneModel* pane = model_.get();
    connect(pane, &PaneModel::historyChanged, this, &SFTPPaneView::refreshToolbar);
    connect(pane, &PaneModel::showHiddenChanged, this, &SFTPPaneView::refreshToolbar);
    connect(pane, &PaneModel::providerChanged, this, &SFTPPaneView::refreshLocation);
    connect(pane, &PaneModel::providerChanged, this, &SFTPPaneView::updateKeyCapture);
    // While the bar is hidden its text is left alone; refreshLocation fills it in when the bar
    // comes into view.
    connect(pane, &PaneModel::pathChanged, this, [this] {
        if (pathBarShown_) pathField_->setText(QString::fromStdString(model_->path()));
    });
    connect(pane, &PaneModel::listingChanged, this, &SFTPPaneView::refreshFooter);
    // The field is settled first, since syncRenameField may itself end the rename; the key capture
    // is then worked out from the path that remains.
    connect(pane, &PaneModel::renamingPathChanged, this, [this] {
        syncRenameField();
        updateKeyCapture();
        list_->viewport()->update();
    });
    for (auto signal : {&PaneModel::selectionChanged, &PaneModel::columnWidthsChanged}) {
        connect(pane, signal, list_->viewport(), qOverload<>(&QWidget::update));
    }
    connect(pane, &PaneModel::columnWidthsChanged, this, &SFTPPaneView::placeRenameField);
    connect(pane, &PaneModel::selectionChanged, this, &SFTPPaneView::followCursor);
    connect(pane, &PaneModel::revealRequestChanged, this, &SFTPPaneView::followReveal);
    // The scroll position has to be read before the reset, as the rows it belongs to are gone
    // afterwards. The rename field is synced after the scroll is restored, because its place is
    // taken from where its row then lies.
    connect(rows_, &QAbstractItemModel::modelAboutToBeReset, this, &SFTPPaneView::rememberScroll);
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        restoreScroll();
        syncRenameField();
    });
    // The rename field is a plain child of the viewport, not part of a row, so it has to be moved
    // along at each scroll, resize or change of column width.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SFTPPaneView::placeRenameField);
    list_->viewport()->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SFTPPaneView::updateHeaderInset);
    connect(&theme_, &ThemeManager::currentChanged, this, &SFTPPaneView::applyTheme);

    // Both start from the model's present state: a first reset within the same folder then keeps
    // its scroll position, and a cursor that was already there is not taken for one that has just
    // moved.
    pathOfRows_ = model_->path();
    followedCursor_ = model_->cursorPath();
    // The signals tell of changes only, so the state the model already has is brought in by hand
    // once. A rename already under way gets its field here too.
    refreshToolbar();
    refreshLocation();
    refreshFooter();
    applyTheme();
    syncRenameField();
    updateKeyCapture();
}

SFTPPaneView::~SFTPPaneView() {
    // Nothing the children do on their way out reaches the owner.
    callbacks_ = {};
    // The field commits when it loses the keyboard, and its callbacks point at this view. The
    // children are destroyed after this body has run, when the view's own members are already
    // gone.
    if (renameField_) renameField_->setCallbacks({});
}

QWidget* SFTPPaneView::buildToolbar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("paneToolbar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(toolbarPadding, toolbarPadding, toolbarPadding, toolbarPadding);
    layout->setSpacing(toolbarSpacing);

    back_ = toolButton(QStringLiteral("Back"));
    forward_ = toolButton(QStringLiteral("Forward"));
    auto* label = new SideLabel(theme_);
    label->setText(sideLabel_);
    sideLabelView_ = label;
    refresh_ = toolButton(QStringLiteral("Refresh"));
    hidden_ = toolButton(QStringLiteral("Show hidden files"));
    change_ = toolButton(QStringLiteral("Change folder or connection"));

    layout->addWidget(back_);
    layout->addWidget(forward_);
    // The label takes the room that is left, which keeps the last three buttons at the right edge.
    layout->addWidget(label, 1);
    layout->addWidget(refresh_);
    layout->addWidget(hidden_);
    layout->addWidget(change_);

    // The callback is looked up at the click, not copied here, so emptying callbacks_ in the
    // destructor also silences the buttons.
    connect(back_, &QToolButton::clicked, this, [this] { fire(callbacks_.onBack); });
    connect(forward_, &QToolButton::clicked, this, [this] { fire(callbacks_.onForward); });
    // Refreshing concerns this pane's model alone and goes straight to it; the other buttons ask
    // the owner.
    connect(refresh_, &QToolButton::clicked, this, [this] { spawnOnGui(model_.get(), model_->refresh()); });
    connect(hidden_, &QToolButton::clicked, this, [this] { fire(callbacks_.onToggleHidden); });
    connect(change_, &QToolButton::clicked, this, [this] { fire(callbacks_.onChange); });
    return bar;
}

QWidget* SFTPPaneView::buildPathBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("panePathBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    // The divider takes the bottom line.
    layout->setContentsMargins(pathBarHorizontalPadding, pathBarVerticalPadding, pathBarHorizontalPadding,
                               pathBarVerticalPadding + 1);
    layout->setSpacing(pathBarSpacing);
    pathSymbol_ = new QLabel;
    pathField_ = new QLineEdit(QStringLiteral("/"));
    pathField_->setObjectName(QStringLiteral("panePathField"));
    pathField_->setPlaceholderText(QStringLiteral("Path"));
    pathField_->setAccessibleName(QStringLiteral("Path"));
    pathField_->setFrame(false);
    pathField_->setFont(monospacedCaptionFont());
    layout->addWidget(pathSymbol_);
    layout->addWidget(pathField_, 1);
    // The typed text is handed to the owner and the field is left as it is; its text changes when
    // the model reports a new path.
    connect(pathField_, &QLineEdit::returnPressed, this,
            [this] { fire(callbacks_.onNavigatePath, pathField_->text().toStdString()); });
    pathField_->installEventFilter(this);
    return bar;
}

void SFTPPaneView::setSideLabel(const QString& label) {
    sideLabel_ = label;
    // The cast holds because buildToolbar stores a SideLabel here; the member has the base type
    // since that class is local to this source file.
    static_cast<SideLabel*>(sideLabelView_)->setText(label);
}

void SFTPPaneView::setActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    updateKeyCapture();
    list_->viewport()->update();
}

void SFTPPaneView::setFocusBump(std::int64_t bump) {
    focusBump_ = bump;
    updateKeyCapture();
}

QString SFTPPaneView::pathText() const { return pathField_->text(); }

// renameText_ is what a commit reads, and the field mirrors it. It may be set before there is a
// field, which is then made with this text.
void SFTPPaneView::setRenameText(const QString& text) {
    renameText_ = text;
    if (renameField_) renameField_->showText(text);
}

// The symbol shows the present state, while the tip in refreshToolbar names what a click would do:
// with hidden files shown, an open eye and "Hide hidden files".
QString SFTPPaneView::hiddenButtonSymbol() const {
    return model_->showHidden() ? QStringLiteral("eye") : QStringLiteral("eye.slash");
}

PaneRowLook SFTPPaneView::rowLook(int row) const {
    return paneRowLook(rows_->row(row), *model_, isActive_, theme_.palette());
}

void SFTPPaneView::updateKeyCapture() {
    // The list gets the pane's keys just while the pane is active, has a provider and no rename is
    // open; during a rename they belong to the edit field. Whatever changes one of the three must
    // call this again.
    keyCapture_->update(isActive_ && model_->provider() && !model_->renamingPath(), focusBump_);
}

// The keyboard.

bool SFTPPaneView::handlePaneKey(const PaneKeyEvent& key) {
    // The decision is made apart from its execution. No command means the key is not the pane's
    // and false lets it go on; any command, even the one that does nothing, consumes the key.
    const std::optional<PaneKeyCommand> decided = decidePaneKey(key, *model_);
    if (!decided) return false;
    const PaneKeyCommand& command = *decided;
    using Kind = PaneKeyCommand::Kind;
    switch (command.kind) {
    case Kind::nothing: break;
    case Kind::moveCursor:
        // The model moves the cursor and returns the path it landed on, or nothing, in which case
        // the list stays where it is.
        if (const auto path = model_->moveCursorBy(command.delta, command.extend)) scrollToRow(*path);
        break;
    case Kind::openParent:
        // Unlike goUp below, opening the ".." row first drops the selection and the cursor.
        model_->clearSelectionAndCursor();
        fire(callbacks_.onUp);
        break;
    // The navigation is a coroutine run for the model, so the key handler returns before the
    // folder is listed.
    case Kind::openFolder: spawnOnGui(model_.get(), model_->navigateTo(command.path)); break;
    case Kind::startRename: startRename(*command.entry); break;
    case Kind::switchPane: fire(callbacks_.onSwitchPane); break;
    case Kind::toggleMark: model_->toggleSelection(command.path); break;
    case Kind::goUp: fire(callbacks_.onUp); break;
    case Kind::action: fire(callbacks_.onAction, command.action); break;
    case Kind::typeSelect:
        if (const auto path = model_->typeSelect(command.text)) scrollToRow(*path);
        break;
    }
    return true;
}

// A path without a row, as when it is filtered out or in another folder, is passed over.
void SFTPPaneView::scrollToRow(const std::string& path, QAbstractItemView::ScrollHint hint) {
    const int row = rows_->rowOf(path);
    if (row >= 0) list_->scrollTo(rows_->index(row), hint);
}

void SFTPPaneView::followCursor() {
    const auto& cursor = model_->cursorPath();
    // selectionChanged also comes when the cursor has not moved, for instance when a row is
    // marked. Without this check such a change would pull the list back to the cursor after the
    // user has scrolled away.
    if (cursor == followedCursor_) return;
    followedCursor_ = cursor;
    if (!cursor) return;
    scrollToRow(*cursor);
    // Again once the rows are laid out; not for a cursor that has moved on.
    QTimer::singleShot(0, this, [this, path = *cursor] {
        if (model_->cursorPath() == path) scrollToRow(path);
    });
}

void SFTPPaneView::followReveal() {
    const auto& request = model_->revealRequest();
    if (!request) return;
    // Runs to its end without the view.
    const auto scroll = [view = QPointer<SFTPPaneView>(this)](const std::string& path) {
        if (view) view->scrollToRow(path, QAbstractItemView::PositionAtCenter);
    };
    spawnOnGui(model_.get(), revealPaneRow(model_, scroll, *request, revealInterval_));
}

// What the view shows.

void SFTPPaneView::applyTheme() {
    // The icons have their colours drawn in, so a style sheet cannot recolour them and they are
    // made anew for each theme. Widgets that read the palette as they paint just need an update.
    const Palette& palette = theme_.palette();
    setStyleSheet(paneStyleSheet(palette));
    QColor dimmed = palette.textSecondary;
    // Back and Forward are the two buttons refreshToolbar disables, so they alone get a second
    // colour, at 35 percent opacity.
    dimmed.setAlphaF(0.35);
    back_->setIcon(symbolIcon(QStringLiteral("chevron.backward"), toolSymbolSize, palette.textSecondary, dimmed));
    forward_->setIcon(symbolIcon(QStringLiteral("chevron.forward"), toolSymbolSize, palette.textSecondary, dimmed));
    refresh_->setIcon(symbolIcon(QStringLiteral("arrow.clockwise"), toolSymbolSize, palette.textSecondary));
    hidden_->setIcon(symbolIcon(hiddenButtonSymbol(), toolSymbolSize, palette.textSecondary));
    change_->setIcon(symbolIcon(QStringLiteral("rectangle.2.swap"), toolSymbolSize, palette.textSecondary));
    const int pathSymbolSize = caption2PixelSize + 2;
    pathSymbol_->setPixmap(
        symbolPixmap(QStringLiteral("terminal"), pathSymbolSize, palette.textFaint, devicePixelRatioF()));
    progress_->setColor(palette.textSecondary);
    sideLabelView_->update();
    header_->update();
    list_->viewport()->update();
}

void SFTPPaneView::refreshToolbar() {
    // An empty stack has nowhere to go, so its button is disabled.
    back_->setEnabled(!model_->backStack().empty());
    forward_->setEnabled(!model_->forwardStack().empty());
    const QString tip =
        model_->showHidden() ? QStringLiteral("Hide hidden files") : QStringLiteral("Show hidden files");
    hidden_->setToolTip(plainToolTip(tip));
    hidden_->setAccessibleName(tip);
    hidden_->setIcon(symbolIcon(hiddenButtonSymbol(), toolSymbolSize, theme_.palette().textSecondary));
}

void SFTPPaneView::refreshLocation() {
    // The text is set just on the step from hidden to shown. If the provider changes while the bar
    // is already visible, text the user is typing stays.
    const bool located = model_->provider() != nullptr;
    // Coming into view, the path bar shows the pane's folder.
    if (located && !pathBarShown_) pathField_->setText(QString::fromStdString(model_->path()));
    pathBarShown_ = located;
    pathBar_->setVisible(located);
    header_->setVisible(located);
}

void SFTPPaneView::refreshFooter() {
    // Loading and error are shown independently; with neither, both rows are hidden and the list
    // gets their room.
    progressRow_->setVisible(model_->isLoading());
    error_->setVisible(model_->error().has_value());
    setPlainText(*error_, model_->error().value_or(QString()));
}

// Rows across resets: the list stays where it was within a folder and
// starts at the top of a new one.

void SFTPPaneView::rememberScroll() { scrollBeforeReset_ = list_->verticalScrollBar()->value(); }

void SFTPPaneView::restoreScroll() {
    // After a reset the scroll bar's range is out of date until the items are laid out, and
    // setValue keeps to the range: a saved 400 would end as 0 while the maximum is still 0.
    list_->doItemsLayout();
    // Compared before pathOfRows_ takes the new path; the other way round every reset would look
    // like one within the same folder.
    const bool sameFolder = model_->path() == pathOfRows_;
    pathOfRows_ = model_->path();
    list_->verticalScrollBar()->setValue(sameFolder ? scrollBeforeReset_ : 0);
}

bool SFTPPaneView::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the path field is consumed here, so neither the field nor a dialog around the pane
    // sees it.
    if (watched == pathField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        leavePathField();
        return true;
    }
    // The viewport's resize is just watched, not consumed, so the list still lays itself out. Both
    // the header's inset and the name column depend on the viewport's width.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        updateHeaderInset();
        placeRenameField();
    }
    return QWidget::eventFilter(watched, event);
}

void SFTPPaneView::leavePathField() {
    // Whatever was typed is dropped for the folder the pane is really in.
    pathField_->setText(QString::fromStdString(model_->path()));
    // Straight to the list: the capture leaves the field alone while it
    // holds the keyboard.
    list_->setFocus(Qt::OtherFocusReason);
    fire(callbacks_.onActivate);
}

// The difference is what the vertical scroll bar takes: a list 300 wide with a viewport of 288
// insets the header by 12, which keeps its columns over those of the rows. Without a scroll bar it
// is 0.
void SFTPPaneView::updateHeaderInset() { header_->setTrailingInset(list_->width() - list_->viewport()->width()); }

// Clicks.

void SFTPPaneView::clickRow(int row, Qt::KeyboardModifiers modifiers) {
    const PaneListRows::Row r = rows_->row(row);
    if (r.kind == PaneListRows::Kind::parent) {
        // With or without modifiers, as Return on "..".
        model_->clearSelectionAndCursor();
        // Set after the clearing, which would otherwise take this cursor away again.
        model_->setCursorPath(parentRow);
        fire(callbacks_.onActivate);
        return;
    }
    if (r.kind != PaneListRows::Kind::entry) return;
    // A copy, so the path stays good whatever the selection calls below set off.
    const std::string path = r.entry->path;
    // The row being renamed ignores clicks, and the pane is not reported as activated either.
    if (model_->renamingPath() == path) return;
    // Ctrl toggles, Shift extends; with both, the toggle runs.
    if (modifiers & Qt::ControlModifier) {
        model_->toggleSelection(path);
    } else if (modifiers & Qt::ShiftModifier) {
        model_->extendSelectionTo(path);
    } else {
        model_->selectByClick(path);
    }
    fire(callbacks_.onActivate);
}

void SFTPPaneView::doubleClickRow(int row) {
    const PaneListRows::Row r = rows_->row(row);
    if (r.kind == PaneListRows::Kind::parent) {
        fire(callbacks_.onUp);
        return;
    }
    // The empty-state line and the row under rename ignore a double-click.
    if (r.kind != PaneListRows::Kind::entry || model_->renamingPath() == r.entry->path) return;
    // Folders are opened by the model itself; a file goes to the owner, which decides how to show
    // it. The entry is copied so that it does not depend on the row.
    const FileEntry entry = *r.entry;
    if (entry.isDirectory) {
        spawnOnGui(model_.get(), model_->navigateTo(entry.path));
    } else {
        fire(callbacks_.onView, entry);
    }
}

// Menus.

PaneMenu SFTPPaneView::menuForRow(int row) const {
    // For ".." and for a place off the rows, where row is -1, the background menu is used, as for
    // anything that is not an entry.
    const PaneListRows::Row r = rows_->row(row);
    if (r.kind == PaneListRows::Kind::entry) return paneRowMenu(*r.entry, model_->selection());
    return paneBackgroundMenu();
}

QMenu* SFTPPaneView::showMenu(int row, const QPoint& globalPos) {
    const PaneListRows::Row r = rows_->row(row);
    // The entry is copied into each action: popup returns at once, and by the time an item is
    // chosen the listing may have changed and the row number may stand for another file.
    const std::optional<FileEntry> entry =
        r.kind == PaneListRows::Kind::entry ? std::optional<FileEntry>(*r.entry) : std::nullopt;
    auto* menu = new PaneContextMenu(theme_.palette().dangerText, this);
    // The menu deletes itself when it closes, so the returned pointer is good only while it is
    // open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const PaneMenuEntry& item : menuForRow(row)) {
        if (item.kind == PaneMenuEntry::Kind::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(plainActionText(item.text));
        action->setProperty("destructive", item.destructive);
        connect(action, &QAction::triggered, menu,
                [this, command = item.command, entry] { runMenuCommand(command, entry); });
    }
    menu->popup(globalPos);
    return menu;
}

void SFTPPaneView::runMenuCommand(PaneMenuCommand command, const std::optional<FileEntry>& entry) {
    // Rule of the actions: an entry that is not part of a multi-selection
    // becomes the one row acted on; otherwise the whole selection is.
    const auto act = [&](PaneAction action) {
        // Entry actions need an entry; from the background menu they do nothing. With a and b
        // selected, a menu opened on c selects c alone before the action is fired, while one
        // opened on a leaves both to be acted on.
        if (!entry) return;
        if (!isPartOfMultiSelection(entry->path, model_->selection())) model_->selectByClick(entry->path);
        fire(callbacks_.onAction, action);
    };
    switch (command) {
    case PaneMenuCommand::open:
        if (entry) spawnOnGui(model_.get(), model_->navigateTo(entry->path));
        break;
    case PaneMenuCommand::view: act(PaneAction::view); break;
    case PaneMenuCommand::edit: act(PaneAction::edit); break;
    case PaneMenuCommand::copy: act(PaneAction::copy); break;
    case PaneMenuCommand::move: act(PaneAction::move); break;
    case PaneMenuCommand::delete_: act(PaneAction::delete_); break;
    case PaneMenuCommand::rename:
        if (entry) startRename(*entry);
        break;
    case PaneMenuCommand::permissions:
        if (entry) fire(callbacks_.onChmod, *entry);
        break;
    // The two creating commands concern the folder, so they need no entry.
    case PaneMenuCommand::newFile: fire(callbacks_.onMkfile); break;
    case PaneMenuCommand::newFolder: fire(callbacks_.onMkdir); break;
    }
}

// The rename in place.

void SFTPPaneView::startRename(const FileEntry& entry) {
    // The text goes first: setting the path makes the model signal a rename, and the field is then
    // created with whatever renameText_ holds.
    setRenameText(QString::fromStdString(entry.name));
    model_->setRenamingPath(entry.path);
}

void SFTPPaneView::commitRename() {
    if (!renameEntry_) return;
    // A copy is needed because ending the rename below leads to closeRenameField, which resets
    // renameEntry_.
    const FileEntry entry = *renameEntry_;
    // A commit that arrives after the rename closed another way.
    if (model_->renamingPath() != entry.path) return;
    const QString name = trimmedName(renameText_);
    // The rename is closed before the owner is told, so a second commit, for instance from the
    // keyboard leaving the field, stops at the check above and cannot rename twice.
    model_->setRenamingPath(std::nullopt);
    // An empty or unchanged name closes the field without renaming; onActivate follows in either
    // case.
    if (!name.isEmpty() && name != QString::fromStdString(entry.name)) fire(callbacks_.onRename, entry, name.toStdString());
    fire(callbacks_.onActivate);
}

void SFTPPaneView::cancelRename() {
    // A late cancel, after the rename has ended, must not activate the pane again.
    if (!model_->renamingPath()) return;
    model_->setRenamingPath(std::nullopt);
    fire(callbacks_.onActivate);
}

void SFTPPaneView::syncRenameField() {
    // Brings the field in line with the model's renaming path. It runs after a change of that path
    // and after each reset of the rows, so it must do no harm when nothing has changed: an open
    // field is then just put in its place.
    const auto& renaming = model_->renamingPath();
    if (!renaming) {
        closeRenameField();
        return;
    }
    const int row = rows_->rowOf(*renaming);
    const PaneListRows::Row r = rows_->row(row);
    if (row < 0 || r.kind != PaneListRows::Kind::entry) {
        // Its entry has left the listing (renamed or deleted elsewhere, another
        // folder, hidden): nothing is left to rename, and nothing is renamed.
        if (renameEntry_) {
            // Closing first resets renameEntry_, so the call that comes back through the model's
            // signal finds nothing left to close. Where renameEntry_ was not set, the entry has
            // not been listed yet: the path is kept, and the next reset tries again.
            closeRenameField();
            model_->setRenamingPath(std::nullopt);
        }
        return;
    }
    // The rename has moved to another entry: the old field goes without committing, and a new one
    // is made below.
    if (renameField_ && renameEntry_ && renameEntry_->path != *renaming) closeRenameField();
    // Taken afresh from the listing each time, so that a commit hands the owner the entry as last
    // listed.
    renameEntry_ = *r.entry;
    if (!renameField_) {
        const Palette& palette = theme_.palette();
        // As a child of the viewport the field is clipped to the list and shares the coordinates
        // of visualRect.
        renameField_ = new RenameField(renameText_, palette.textPrimary, palette.accentLight, list_->viewport());
        renameField_->setAccessibleName(QStringLiteral("Name"));
        // In the order of the struct: edited, commit, cancel.
        renameField_->setCallbacks({
            [this](const QString& text) { renameText_ = text; },
            [this] { commitRename(); },
            [this] { cancelRename(); },
        });
        placeRenameField();
        renameField_->show();
    } else {
        placeRenameField();
    }
}

void SFTPPaneView::closeRenameField() {
    renameEntry_.reset();
    if (!renameField_) return;
    RenameField* field = renameField_;
    // Cleared before the keyboard is moved below, so that anything set off by that move finds no
    // field any more.
    renameField_ = nullptr;
    // Closed from its own handlers too: let it finish first.
    field->setCallbacks({});
    // The keyboard goes to the list before the field is hidden; otherwise Qt would choose the next
    // widget itself. This makes the field lose its focus, which would commit the rename if its
    // callbacks were still set. The second test covers a window that is not active, where hasFocus
    // is false.
    if (field->hasFocus() || field->window()->focusWidget() == field) list_->setFocus(Qt::OtherFocusReason);
    field->hide();
    field->deleteLater();
}

void SFTPPaneView::placeRenameField() {
    if (!renameField_ || !renameEntry_) return;
    const int row = rows_->rowOf(renameEntry_->path);
    if (row < 0) return;
    // The row's bottom pixel is left out. For a row 24 high, 23 remain, and a field 17 high starts
    // 3 pixels down, at (23 - 17) / 2.
    const QRect rect = list_->visualRect(rows_->index(row)).adjusted(0, 0, 0, -1);
    const PaneColumnPlaces places = paneColumnPlaces(list_->viewport()->width(), model_->extWidth(),
                                                     model_->sizeWidth(), model_->modifiedWidth());
    const int height = std::min(rect.height(), renameField_->sizeHint().height());
    renameField_->setGeometry(rect.left() + places.nameLeft, rect.top() + (rect.height() - height) / 2,
                              places.nameWidth, height);
}

// Drag and drop.

bool SFTPPaneView::outlinesList() const {
    // Tells whether the list as a whole gets the outline. It does so when the pane holds the
    // keyboard but no listed row has the cursor, so that the user still sees where the keys go.
    if (!isActive_ || !model_->provider() || !list_->hasFocus()) return false;
    const auto& cursor = model_->cursorPath();
    return !cursor || rows_->rowOf(*cursor) < 0;
}

bool SFTPPaneView::isUnderRename(int row) const {
    const PaneListRows::Row r = rows_->row(row);
    return r.kind == PaneListRows::Kind::entry && model_->renamingPath() == r.entry->path;
}

// The ".." row does not count, as it is no entry; a drop on it goes to the outer target.
bool SFTPPaneView::isFolderRow(int row) const {
    const PaneListRows::Row r = rows_->row(row);
    return r.kind == PaneListRows::Kind::entry && r.entry->isDirectory;
}

std::unique_ptr<QMimeData> SFTPPaneView::dragData(int row) const {
    const PaneListRows::Row r = rows_->row(row);
    // Only files can be dragged; for folders, ".." and the empty-state line there is no data, and
    // startDrag gives up.
    if (r.kind != PaneListRows::Kind::entry || r.entry->isDirectory) return nullptr;
    return pathDragData(r.entry->path);
}

void SFTPPaneView::startDrag(int row) {
    std::unique_ptr<QMimeData> data = dragData(row);
    if (!data) return;
    auto* drag = new QDrag(list_);
    drag->setPixmap(list_->viewport()->grab(list_->visualRect(rows_->index(row))));
    // QDrag takes over the data, hence the release. exec then runs until the drop or the cancel,
    // and copying is the one action offered.
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool SFTPPaneView::dropOnRow(int row, const QMimeData& data) {
    // False leaves the drop to the caller, which offers it to the outer target.
    if (!isFolderRow(row) || !data.hasText()) return false;
    // Copied before the callback, which may lead to a new listing.
    const FileEntry folder = *rows_->row(row).entry;
    // One text per drop, never split: a name may hold a line break.
    fire(callbacks_.onDropOnFolder, folder, std::vector<std::string>{droppedPath(data)});
    return true;
}

QWidget* SFTPPaneView::outerDropTarget() const {
    // The nearest ancestor that accepts drops is taken, and the search ends with the window
    // itself: an ancestor beyond it is not asked. A pane that is its own window has none.
    if (isWindow()) return nullptr;
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (widget->acceptDrops()) return widget;
        if (widget->isWindow()) break;
    }
    return nullptr;
}

void SFTPPaneView::leaveOuterDropTarget() {
    // An entered target gets its leave exactly once, since the pointer is cleared afterwards; with
    // no target entered this just resets the state and may be called freely.
    if (dropForwardedTo_) {
        QDragLeaveEvent leave;
        deliver(dropForwardedTo_, &leave);
    }
    dropForwardedTo_ = nullptr;
    dropForwardAccepted_ = false;
}

bool SFTPPaneView::enterOuterDropTarget(QWidget* outer, QDropEvent* event, const QPoint& at) {
    // A target already entered gets no second enter event, and true then says just that it is the
    // current one. Its latest answer to a move is in dropForwardAccepted_.
    if (dropForwardedTo_ == outer) return true;
    leaveOuterDropTarget();
    // Qt delivers the drag to the list, so the outer widget has to be sent an enter event of its
    // own before it gets moves or a drop. The position is in its own coordinates.
    QDragEnterEvent enter(at, event->possibleActions(), event->mimeData(), event->buttons(), event->modifiers());
    deliver(outer, &enter);
    dropForwardedTo_ = outer;
    dropForwardAccepted_ = enter.isAccepted();
    dropForwardAction_ = enter.dropAction();
    return dropForwardAccepted_;
}

void SFTPPaneView::listDragEnter(QDragEnterEvent* event) {
    leaveOuterDropTarget();
    // The list follows every move from here and decides at each.
    if (event->mimeData()->hasText() || outerDropTarget()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SFTPPaneView::listDragMove(QDragMoveEvent* event) {
    const QPoint position = event->position().toPoint();
    const QModelIndex index = list_->indexAt(position);
    // A folder row comes before the outer target, which is told that the drag has left, so it
    // stops showing itself as the place of the drop.
    if (isFolderRow(index.isValid() ? index.row() : -1) && event->mimeData()->hasText()) {
        leaveOuterDropTarget();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QWidget* outer = outerDropTarget();
    if (!outer) {
        event->ignore();
        return;
    }
    const QPoint at = list_->viewport()->mapTo(outer, position);
    enterOuterDropTarget(outer, event, at);
    QDragMoveEvent move(at, event->possibleActions(), event->mimeData(), event->buttons(), event->modifiers());
    // The move starts out with the target's last answer, so a target that decides on entering and
    // ignores moves keeps its answer. What it says now is stored for the next move and passed back
    // to the list's event.
    move.setDropAction(dropForwardAction_);
    move.setAccepted(dropForwardAccepted_);
    deliver(outer, &move);
    dropForwardAccepted_ = move.isAccepted();
    dropForwardAction_ = move.dropAction();
    event->setDropAction(move.dropAction());
    event->setAccepted(move.isAccepted());
}

void SFTPPaneView::listDragLeave() { leaveOuterDropTarget(); }

void SFTPPaneView::listDrop(QDropEvent* event) {
    // Kept before any callback runs, so that the modifiers of this drop can be read while it is
    // handled.
    dropModifiers_ = event->modifiers();
    const QPoint position = event->position().toPoint();
    const QModelIndex index = list_->indexAt(position);
    if (dropOnRow(index.isValid() ? index.row() : -1, *event->mimeData())) {
        leaveOuterDropTarget();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QWidget* outer = outerDropTarget();
    if (!outer) {
        event->ignore();
        return;
    }
    const QPoint at = list_->viewport()->mapTo(outer, position);
    // Usually the target was entered during the moves; if the drop comes without one, it is
    // entered now, and its refusal ends the matter.
    if (!enterOuterDropTarget(outer, event, at)) {
        leaveOuterDropTarget();
        event->ignore();
        return;
    }
    QDropEvent drop(at, event->possibleActions(), event->mimeData(), event->buttons(), event->modifiers());
    drop.setDropAction(dropForwardAction_);
    // Starts as refused: the target has to accept the drop itself, and its answer goes back to the
    // source of the drag.
    drop.setAccepted(false);
    deliver(outer, &drop);
    // A drop ends the visit in place of a leave, so the pointer is cleared without sending one.
    dropForwardedTo_ = nullptr;
    event->setDropAction(drop.dropAction());
    event->setAccepted(drop.isAccepted());
}

}  // namespace orrindel
