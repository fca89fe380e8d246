/*
 * Decides which frame sizes the grid takes, and asks for a repaint on show.
 */
#include <app/terminal/PersistentTerminalView.hpp>

namespace orrindel {

bool PersistentTerminalView::acceptsFrameSize(const QSize& size) const {
    if (size.width() < 1 || size.height() < 1) return false;
    const QSize current = appliedFrameSize();
    // A current size of one pixel either way counts as not laid out, so a parentless view still
    // takes its first real size.
    const bool laidOutBefore = current.width() > 1 && current.height() > 1;
    if (parentWidget() == nullptr && laidOutBefore) {
        // Both sides must hold: from 640 × 400, a size of 700 × 300 is refused whole.
        return current.width() <= size.width() && current.height() <= size.height();
    }
    return true;
}

void PersistentTerminalView::showEvent(QShowEvent* event) {
    TerminalView::showEvent(event);
    update();
}

}  // namespace orrindel
