/*
 * Steers keyboard focus to one widget and lets handlers see its key events first. The owner's
 * update calls set the active flag that the event filter reads, and the filter also defers a focus
 * grab when the widget is shown.
 */
#include <app/sftp-panes/KeyCapture.hpp>

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace orrindel {

KeyCapture::KeyCapture(QWidget& target) : QObject(&target), target_(&target) { target.installEventFilter(this); }

bool KeyCapture::holdsFocus() const {
    // Asks the window rather than hasFocus, so the answer also holds while the window is inactive.
    return target_ && target_->window() && target_->window()->focusWidget() == target_;
}

void KeyCapture::update(bool active, std::int64_t bump) {
    active_ = active;
    if (!target_) return;
    if (!active) {
        if (holdsFocus()) target_->clearFocus();
        return;
    }
    if (lastBump_ == bump) return;
    // Not in a shown window yet: showing it takes the focus.
    if (!target_->isVisible()) return;
    if (holdsFocus()) return;
    if (!yields()) target_->setFocus(Qt::OtherFocusReason);
    lastBump_ = bump;
}

void KeyCapture::grabWhenShown() {
    // The checks run when the timer fires, since state may change before then; using this as
    // context drops the call if the capture is destroyed.
    QTimer::singleShot(0, this, [this] {
        if (!target_ || !active_ || !target_->isVisible() || holdsFocus() || yields()) return;
        target_->setFocus(Qt::OtherFocusReason);
    });
}

bool KeyCapture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        if (event->type() == QEvent::KeyPress && active_ && onKey_) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (onKey_(*key)) {
                key->accept();
                return true;
            }
        } else if (event->type() == QEvent::ShortcutOverride && active_ && claimsKey_) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (claimsKey_(*key)) {
                key->accept();
                return true;
            }
        } else if (event->type() == QEvent::Show && active_) {
            grabWhenShown();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace orrindel
