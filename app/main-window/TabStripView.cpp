#include <app/main-window/TabStripView.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/StripChip.hpp>
#include <app/shell/ThemeManager.hpp>
#include <app/shell/ThemeStyle.hpp>

#include <QHBoxLayout>

namespace orrindel {

TabStripView::TabStripView(MainWindowModel& model, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme), row_(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("tabStrip"));
    setAttribute(Qt::WA_StyledBackground);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row_->setContentsMargins(8, 6, 8, 0);
    row_->setSpacing(2);
    row_->addStretch(1);

    connect(&model_, &MainWindowModel::stripChanged, this, &TabStripView::refresh);
    connect(&theme_, &ThemeManager::currentChanged, this, &TabStripView::applyTheme);
    applyTheme();
    refresh();
}

void TabStripView::refresh() {
    const std::vector<StripRef> visible = model_.visibleStripOrder();
    std::vector<StripChip*> order;
    QHash<StripRef, StripChip*> kept;
    for (const StripRef& ref : visible) {
        if (kept.contains(ref)) continue;
        StripChip* chip = chips_.take(ref);
        if (!chip) chip = new StripChip(ref, model_, theme_, this);
        chip->setFace(model_.chipFace(ref));
        kept.insert(ref, chip);
        order.push_back(chip);
    }
    for (StripChip* gone : std::as_const(chips_)) {
        row_->removeWidget(gone);
        gone->retire();
    }
    chips_ = std::move(kept);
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

void TabStripView::focusActiveChip() {
    StripChip* target = nullptr;
    for (StripChip* chip : order_) {
        if (!chip->isVisible()) continue;
        if (!target || chip->face().active) target = chip;
        if (chip->face().active) break;
    }
    if (target) target->setFocus(Qt::OtherFocusReason);
}

void TabStripView::applyTheme() {
    setStyleSheet(QStringLiteral("QWidget#tabStrip { background: %1; }").arg(cssColor(theme_.palette().raisedSurface)));
}

}  // namespace orrindel
