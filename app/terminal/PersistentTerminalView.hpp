#pragma once

#include <app/terminal/TerminalView.hpp>

namespace orrindel {

// The terminal view a tab keeps for its whole life. While it has no parent
// (taken out of a window that was discarded) its grid may grow but never
// shrink, so the program keeps its layout until the view is placed again; a
// size below one pixel never reaches the grid. Shown again, it repaints.
class PersistentTerminalView final : public TerminalView {
    Q_OBJECT
public:
    using TerminalView::TerminalView;

protected:
    bool acceptsFrameSize(const QSize& size) const override;
    void showEvent(QShowEvent* event) override;
};

}  // namespace orrindel
