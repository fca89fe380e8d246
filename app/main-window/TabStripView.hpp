#pragma once

#include <app/main-window/StripRef.hpp>

#include <QHash>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace orrindel {

class MainWindowModel;
class StripChip;
class ThemeManager;

// The row of chips above the pane host, in the model's visible order, on
// the raised surface. It does not scroll. A chip lives as long as its
// reference is shown and moves when the order changes, so that a chip being
// dragged is never rebuilt under the pointer. The Tab key walks the chips in
// the order shown.
class TabStripView final : public QWidget {
    Q_OBJECT
public:
    TabStripView(MainWindowModel& model, ThemeManager& theme, QWidget* parent = nullptr);

    // The chips shown, in order.
    const std::vector<StripChip*>& chips() const noexcept { return order_; }
    StripChip* chip(const StripRef& ref) const { return chips_.value(ref, nullptr); }
    // Gives the keyboard to the active chip, else the first one.
    void focusActiveChip();

private:
    void refresh();
    void applyTheme();

    MainWindowModel& model_;
    ThemeManager& theme_;
    QHBoxLayout* row_;
    QHash<StripRef, StripChip*> chips_;
    std::vector<StripChip*> order_;
};

}  // namespace orrindel
