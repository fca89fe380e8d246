#pragma once

#include <app/main-window/StripRef.hpp>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace orrindel {

class MainWindowModel;
class StripChip;
class ThemeManager;

// The row of chips above the pane host, in the model's visible order, on
// the raised surface. Chips shrink down to a few characters of their title;
// when even then they do not fit, the row scrolls sideways: with the wheel,
// and by itself to bring the active chip and the chip holding the keyboard
// into view. A chip lives as long as its reference is shown and moves when
// the order changes, so that a chip being dragged is never rebuilt under the
// pointer. The Tab key walks the chips in the order shown.
class TabStripView final : public QWidget {
    Q_OBJECT
public:
    TabStripView(MainWindowModel& model, ThemeManager& theme, QWidget* parent = nullptr);

    // The chips shown, in order.
    const std::vector<StripChip*>& chips() const noexcept { return order_; }
    StripChip* chip(const StripRef& ref) const { return chips_.value(ref, nullptr); }
    // Gives the keyboard to the active chip, else the first one.
    void focusActiveChip();

    // The row scrolled sideways by this many pixels.
    int scrollOffset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void applyTheme();
    // On the next turn, once the row is laid out.
    void revealLater(QPointer<StripChip> chip);
    void reveal(StripChip* chip);

    MainWindowModel& model_;
    ThemeManager& theme_;
    QScrollArea* scroll_;
    QWidget* content_;
    QHBoxLayout* row_;
    QHash<StripRef, StripChip*> chips_;
    std::vector<StripChip*> order_;
    // The active chip last brought into view.
    QPointer<StripChip> revealedActive_;
};

}  // namespace orrindel
