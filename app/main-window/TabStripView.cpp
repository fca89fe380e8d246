/*
 * Shows the model's visible chips as a row that scrolls sideways. Each stripChanged runs
 * refresh(), which reuses the chip of a ref still shown, creates the new ones, retires the rest
 * and rebuilds the row and the tab order only if the sequence changed. chips_ finds a chip by its
 * ref, while order_ holds the same chips from left to right. A newly active chip or one gaining
 * focus is scrolled into view through revealLater(), which waits for the event loop before
 * reveal() measures anything.
 */
#include <app/main-window/TabStripView.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/StripChip.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace orrindel {

namespace {

// A chip brought into view keeps this much of its neighbour beside it, so
// that the row shows there is more.
constexpr int revealMargin = 24;

// Climbs from the widget to the chip around it, since focus may sit on a child inside a chip. A
// null widget, which focusChanged sends when focus leaves the application, gives null.
StripChip* chipHolding(QWidget* widget, const QWidget* row) {
    for (QWidget* at = widget; at != nullptr && at != row; at = at->parentWidget()) {
        if (auto* chip = qobject_cast<StripChip*>(at)) return chip;
    }
    return nullptr;
}

}  // namespace

TabStripView::TabStripView(MainWindowModel& model, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme), scroll_(new QScrollArea(this)), content_(new QWidget),
      row_(new QHBoxLayout(content_)) {
    setObjectName(QStringLiteral("tabStrip"));
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row_->setContentsMargins(8, 6, 8, 0);
    row_->setSpacing(2);
    // The stretch stays last because chips are inserted before it, and it keeps them packed to the
    // left.
    row_->addStretch(1);

    // The strip's own background shows through; no bars, the wheel and the
    // keyboard scroll it.
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(content_);
    scroll_->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the fill on for the widget it is given.
    content_->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    connect(&model_, &MainWindowModel::stripChanged, this, &TabStripView::refresh);
    connect(&theme_, &ThemeManager::currentChanged, this, &TabStripView::applyTheme);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (StripChip* chip = chipHolding(now, content_)) revealLater(chip);
    });
    applyTheme();
    refresh();
}

void TabStripView::refresh() {
    const std::vector<StripRef> visible = model_.visibleStripOrder();
    std::vector<StripChip*> order;
    QHash<StripRef, StripChip*> kept;
    for (const StripRef& ref : visible) {
        // A repeated ref would find its chip already taken and get a second one.
        if (kept.contains(ref)) continue;
        StripChip* chip = chips_.take(ref);
        if (!chip) chip = new StripChip(ref, model_, theme_, content_);
        chip->setFace(model_.chipFace(ref));
        kept.insert(ref, chip);
        order.push_back(chip);
    }
    // Refs still shown were taken out above, so what is left in chips_ is gone from the strip.
    for (StripChip* gone : std::as_const(chips_)) {
        row_->removeWidget(gone);
        gone->retire();
    }
    chips_ = std::move(kept);
    updateGeometry();

    // A newly active chip comes into view; other changes leave the row
    // where the user scrolled it.
    StripChip* active = nullptr;
    for (StripChip* chip : order) {
        if (chip->face().active) active = chip;
    }
    if (active != nullptr && active != revealedActive_) revealLater(active);
    revealedActive_ = active;

    if (order == order_) return;
    for (StripChip* chip : order_) row_->removeWidget(chip);
    for (int i = 0; i < static_cast<int>(order.size()); ++i) row_->insertWidget(i, order[i]);
    order_ = std::move(order);
    // The keyboard walks the chips as they are shown, from the strip on.
    QWidget* previous = this;
    for (StripChip* chip : order_) {
        setTabOrder(previous, chip);
        previous = chip;
    }
}

// The chip may be deleted before the queued call runs; the QPointer is then null and nothing
// happens.
void TabStripView::revealLater(QPointer<StripChip> chip) {
    QMetaObject::invokeMethod(
        this,
        [this, chip] {
            if (chip && chip->isVisible()) reveal(chip);
        },
        Qt::QueuedConnection);
}

void TabStripView::reveal(StripChip* chip) {
    // Applies pending layout first, or a chip just inserted would be measured at its old geometry.
    content_->layout()->activate();
    scroll_->ensureWidgetVisible(chip, revealMargin, 0);
}

int TabStripView::scrollOffset() const { return scroll_->horizontalScrollBar()->value(); }

QSize TabStripView::sizeHint() const { return content_->sizeHint(); }

QSize TabStripView::minimumSizeHint() const { return {0, content_->sizeHint().height()}; }

bool TabStripView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        // An ordinary wheel turned scrolls the row sideways.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas win when the device supplies them, and sideways movement wins over
        // vertical. One notch down on a common mouse gives y = -120, so a bar at 40 goes to 160,
        // held to its range by setValue().
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = scroll_->horizontalScrollBar();
        bar->setValue(bar->value() - step);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TabStripView::focusActiveChip() {
    StripChip* target = nullptr;
    for (StripChip* chip : order_) {
        if (!chip->isVisible()) continue;
        // The first visible chip is the fallback and a visible active one replaces it, so a strip
        // with no active chip can still take the focus.
        if (!target || chip->face().active) target = chip;
        if (chip->face().active) break;
    }
    if (target) target->setFocus(Qt::OtherFocusReason);
}

void TabStripView::applyTheme() {
    setStyleSheet(QStringLiteral("QWidget#tabStrip { background: %1; }").arg(cssColor(theme_.palette().raisedSurface)));
}

}  // namespace orrindel
