#pragma once

#include <app/main-window/ContentPane.hpp>
#include <app/main-window/StripRef.hpp>

#include <QString>
#include <QUuid>

#include <vector>

namespace orrindel {

// The chips of every tab that exists now, in source order: the terminal
// tabs, the open manager panes, the file-browser tabs, the editor tabs, each
// group in its own list's order.
std::vector<StripRef> liveStripRefs(const std::vector<QUuid>& terminals, const std::vector<ContentPane>& managers,
                                    const std::vector<QUuid>& fileBrowsers, const std::vector<QUuid>& editors);

// The order of the tab strip: the user's order of all chips, and the pinned
// ones in the order they were pinned (reordered only by dragging inside the
// pinned group). A pinned chip keeps its place in the user's order too,
// hidden while it is pinned and taken up again when it is unpinned. A plain
// value; the window keeps it in memory only.
class StripModel {
public:
    const std::vector<StripRef>& tabOrder() const noexcept { return tabOrder_; }
    const std::vector<StripRef>& pinnedOrder() const noexcept { return pinnedOrder_; }

    // Keeps both lists in step with the chips that exist: the gone leave
    // both, the new are appended to the user's order, in live order, so a
    // new chip always comes last among the unpinned ones.
    void syncStripOrder(const std::vector<StripRef>& live);

    // The pinned chips in pin order, then the others in the user's order.
    // Liveness is not checked.
    std::vector<StripRef> visibleStripOrder() const;

    // Unpins a pinned chip (back to its place in the user's order) or pins
    // it last; the user's order is never changed.
    void togglePin(const StripRef& ref);
    // Removes every pinned entry equal to ref.
    void unpin(const StripRef& ref);
    bool isPinned(const StripRef& ref) const;
    bool isUnpinned(const StripRef& ref) const { return !isPinned(ref); }
    // Unpinned and not the target.
    bool isUnpinnedOther(const StripRef& ref, const StripRef& target) const;

    // A dragged chip entering the target: moved within its group, just
    // after a target to its right or onto the target's place to its left.
    // Nothing across the pinned boundary, nothing for a chip over itself.
    void moveStripRef(const StripRef& dragged, const StripRef& target);

    friend bool operator==(const StripModel&, const StripModel&) = default;

private:
    std::vector<StripRef> tabOrder_;
    std::vector<StripRef> pinnedOrder_;
};

// The entries of a chip's "Close Multiple Tabs" submenu.
enum class CloseMultipleTabs { others, toTheLeft, toTheRight, all };

QString closeMultipleTabsTitle(CloseMultipleTabs which);

// The chips an entry closes, taken from the visible order, in that order:
// never a pinned chip. Empty when `ref` is not shown (left and right), and
// the entry is disabled exactly when its list is empty.
std::vector<StripRef> closeMultipleTabsList(const StripModel& strip, CloseMultipleTabs which, const StripRef& ref);

}  // namespace orrindel
