/*
 * Keeps two ordered lists of chips, the user's order and the pinned order, and derives from them
 * what the strip shows and what a bulk close would take. syncStripOrder has to run with the list
 * from liveStripRefs whenever tabs come or go, since the other methods take both lists as they
 * stand. Pinning edits the pinned list alone, so a pinned chip sits in both lists and
 * visibleStripOrder filters the second copy out. Lookups in the lists are linear and use
 * StripRef's equality.
 */
#include <app/main-window/StripModel.hpp>

#include <algorithm>
#include <unordered_set>

namespace orrindel {

namespace {

bool contains(const std::vector<StripRef>& refs, const StripRef& ref) {
    return std::find(refs.begin(), refs.end(), ref) != refs.end();
}

// Moves `dragged` next to `target` inside one list; nothing when either is
// missing.
void moveWithin(std::vector<StripRef>& refs, const StripRef& dragged, const StripRef& target) {
    const auto from = std::find(refs.begin(), refs.end(), dragged);
    const auto to = std::find(refs.begin(), refs.end(), target);
    if (from == refs.end() || to == refs.end() || from == to) return;
    // Positions are taken before the erase, which can invalidate both iterators; the target is
    // then looked up again in the shortened list. In A B C D, dragging A onto C has i = 0 and j =
    // 2, leaves B C D with C at 1, and the step past it gives B C A D. Dragging D onto B has i = 3
    // and j = 1, so D goes in at 1: A D B C.
    const auto i = from - refs.begin();
    const auto j = to - refs.begin();
    refs.erase(from);
    auto k = std::find(refs.begin(), refs.end(), target) - refs.begin();
    if (i < j) ++k;
    refs.insert(refs.begin() + k, dragged);
}

}  // namespace

std::vector<StripRef> liveStripRefs(const std::vector<QUuid>& terminals, const std::vector<ContentPane>& managers,
                                    const std::vector<QUuid>& fileBrowsers, const std::vector<QUuid>& editors) {
    std::vector<StripRef> live;
    live.reserve(terminals.size() + managers.size() + fileBrowsers.size() + editors.size());
    for (const QUuid& id : terminals) live.push_back(StripRef::terminal(id));
    for (const ContentPane& pane : managers) live.push_back(StripRef::manager(pane));
    for (const QUuid& id : fileBrowsers) live.push_back(StripRef::sftp(id));
    for (const QUuid& id : editors) live.push_back(StripRef::editor(id));
    return live;
}

void StripModel::syncStripOrder(const std::vector<StripRef>& live) {
    const std::unordered_set<StripRef> alive(live.begin(), live.end());
    std::erase_if(tabOrder_, [&](const StripRef& ref) { return !alive.contains(ref); });
    // Grows as chips are appended, so a ref listed twice in live still gets one place.
    std::unordered_set<StripRef> ordered(tabOrder_.begin(), tabOrder_.end());
    for (const StripRef& ref : live) {
        if (ordered.insert(ref).second) tabOrder_.push_back(ref);
    }
    std::erase_if(pinnedOrder_, [&](const StripRef& ref) { return !alive.contains(ref); });
}

std::vector<StripRef> StripModel::visibleStripOrder() const {
    std::vector<StripRef> visible = pinnedOrder_;
    for (const StripRef& ref : tabOrder_) {
        if (!contains(pinnedOrder_, ref)) visible.push_back(ref);
    }
    return visible;
}

void StripModel::togglePin(const StripRef& ref) {
    if (isPinned(ref)) {
        unpin(ref);
    } else {
        pinnedOrder_.push_back(ref);
    }
}

void StripModel::unpin(const StripRef& ref) { std::erase(pinnedOrder_, ref); }

bool StripModel::isPinned(const StripRef& ref) const { return contains(pinnedOrder_, ref); }

bool StripModel::isUnpinnedOther(const StripRef& ref, const StripRef& target) const {
    return isUnpinned(ref) && !(ref == target);
}

void StripModel::moveStripRef(const StripRef& dragged, const StripRef& target) {
    if (dragged == target) return;
    const bool draggedPinned = isPinned(dragged);
    if (draggedPinned != isPinned(target)) return;
    moveWithin(draggedPinned ? pinnedOrder_ : tabOrder_, dragged, target);
}

QString closeMultipleTabsTitle(CloseMultipleTabs which) {
    switch (which) {
    case CloseMultipleTabs::others: return QStringLiteral("Close Other Tabs");
    case CloseMultipleTabs::toTheLeft: return QStringLiteral("Close Tabs to the Left");
    case CloseMultipleTabs::toTheRight: return QStringLiteral("Close Tabs to the Right");
    case CloseMultipleTabs::all: return QStringLiteral("Close All Tabs");
    }
    return {};
}

std::vector<StripRef> closeMultipleTabsList(const StripModel& strip, CloseMultipleTabs which, const StripRef& ref) {
    const std::vector<StripRef> visible = strip.visibleStripOrder();
    const auto position = std::find(visible.begin(), visible.end(), ref);
    auto from = visible.begin();
    auto to = visible.end();
    switch (which) {
    case CloseMultipleTabs::others:
    case CloseMultipleTabs::all: break;
    case CloseMultipleTabs::toTheLeft:
        if (position == visible.end()) return {};
        to = position;
        break;
    case CloseMultipleTabs::toTheRight:
        // Without this, position + 1 would step past the end iterator.
        if (position == visible.end()) return {};
        from = position + 1;
        break;
    }
    std::vector<StripRef> list;
    for (auto at = from; at != to; ++at) {
        // With visible chips P A B C, P pinned and ref B, others gives A C, all gives A B C,
        // toTheLeft gives A and toTheRight gives C. For others, a ref that is not shown spares
        // nothing, so every unpinned chip is listed.
        const bool closes =
            which == CloseMultipleTabs::others ? strip.isUnpinnedOther(*at, ref) : strip.isUnpinned(*at);
        if (closes) list.push_back(*at);
    }
    return list;
}

}  // namespace orrindel
