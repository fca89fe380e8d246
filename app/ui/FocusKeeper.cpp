/*
 * Notes the focused widget in begin() and refocuses it in end(); busy_ keeps a second begin() from
 * overwriting the widget the first one noted.
 */
#include <app/ui/FocusKeeper.hpp>

namespace orrindel {

void FocusKeeper::begin() {
    if (busy_) return;
    busy_ = true;
    QWidget* focused = screen_.window()->focusWidget();
    held_ = focused && screen_.isAncestorOf(focused) ? focused : nullptr;
}

void FocusKeeper::end(QWidget* fallback) {
    if (!busy_) return;
    busy_ = false;
    QWidget* target = held_ && held_->isEnabled() && !held_->isHidden() ? held_.data() : fallback;
    held_ = nullptr;
    if (target) target->setFocus(Qt::OtherFocusReason);
}

}  // namespace orrindel
