#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <limits>

class QKeyEvent;

namespace orrindel {

// Makes one widget the keyboard's taker while its owner says so, and hands
// that widget's key presses to a handler first.
//
// - While active, each bump value not seen before asks for the keyboard
//   once: when the widget is in a shown window and is not already that
//   window's focus widget, it takes the focus and the bump is recorded
//   (whether or not the focus moved). A widget that already has it records
//   nothing, so it takes the keyboard back at its next update after
//   something else took it, until a bump is recorded.
// - Made inactive while it is its window's focus widget, it gives the focus
//   up; the window keeps none.
// - Shown while active, it takes the focus on the next turn of the event
//   loop, unless it has it already or has gone inactive or hidden.
// - While active, every key press reaches onKey before the widget itself,
//   Tab and Backtab included (they do not move the focus then); true ends it
//   there. Anything onKey leaves goes on as if there were no capture.
// - While yields answers true (a text field of the owner has the keyboard
//   the user gave it), the capture leaves the keyboard there: a new bump
//   counts as recorded, and neither an update nor showing takes the focus.
// - While active, a key that claimsKey answers true for wins over the
//   window's shortcuts on the same keys (its shortcut override is
//   accepted), so that the key press reaches onKey. claimsKey must answer
//   without side effects.
//
// The pane lists, the connection chooser and the confirmation dialog each
// attach one to the widget that takes their keys.
class KeyCapture final : public QObject {
    Q_OBJECT
public:
    using KeyHandler = std::function<bool(const QKeyEvent&)>;

    // No caller uses this bump value.
    static constexpr std::int64_t neverBumped = std::numeric_limits<std::int64_t>::min();

    // Inactive, no handler. Lives as long as `target`.
    explicit KeyCapture(QWidget& target);

    QWidget* target() const noexcept { return target_; }
    bool isActive() const noexcept { return active_; }
    std::int64_t lastBump() const noexcept { return lastBump_; }

    // The owner's current wishes; each call applies the rules above.
    void update(bool active, std::int64_t bump);
    void setOnKey(KeyHandler onKey) { onKey_ = std::move(onKey); }
    void setClaimsKey(KeyHandler claimsKey) { claimsKey_ = std::move(claimsKey); }
    void setYields(std::function<bool()> yields) { yields_ = std::move(yields); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool holdsFocus() const;
    bool yields() const { return yields_ && yields_(); }
    void grabWhenShown();

    QPointer<QWidget> target_;
    KeyHandler onKey_;
    KeyHandler claimsKey_;
    std::function<bool()> yields_;
    bool active_ = false;
    std::int64_t lastBump_ = neverBumped;
};

}  // namespace orrindel
