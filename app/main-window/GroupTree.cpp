/*
 * Orders sibling groups and lists the groups below a given one. descendantGroups() indexes the
 * records by parent and then walks that index with its own stack, so deep nesting does not use up
 * the call stack. The index and the visited set hold views into the caller's strings, which must
 * stay unchanged during the call.
 */
#include <app/main-window/GroupTree.hpp>

#include <QString>

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orrindel {

// An "e" followed by a combining acute accent and the single character "é" give the same key.
std::string groupNameKey(const std::string& name) {
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdString();
}

bool groupOrderLess(const HostGroupRecord& a, const HostGroupRecord& b) {
    if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
    // std::string compares its bytes as unsigned char: UTF-8 order is code-point order.
    return groupNameKey(a.name) < groupNameKey(b.name);
}

std::vector<std::string> descendantGroups(const std::vector<HostGroupRecord>& groups, const std::string& groupID) {
    std::unordered_map<std::string_view, std::vector<std::size_t>> children;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].parentId) children[*groups[i].parentId].push_back(i);
    }

    std::vector<std::string> out;
    // The starting group counts as visited, so a loop leading back to it does not list it.
    std::unordered_set<std::string_view> visited{groupID};
    // Each frame: a group whose children are being walked, and the next child.
    struct Frame {
        const std::vector<std::size_t>* children;
        std::size_t next;
        std::size_t group;
    };
    const auto childrenOf = [&](std::string_view id) -> const std::vector<std::size_t>* {
        const auto found = children.find(id);
        return found == children.end() ? nullptr : &found->second;
    };
    std::vector<Frame> stack;
    // groups.size() is no valid index; it marks the starting group's frame, which is not put in
    // the result.
    if (const auto* top = childrenOf(groupID)) stack.push_back({top, 0, groups.size()});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // A group is listed once its children are done: if A holds B and C, and B holds D, the
        // result for A is D, B, C.
        if (frame.next == frame.children->size()) {
            const std::size_t finished = frame.group;
            stack.pop_back();
            if (finished < groups.size()) out.push_back(groups[finished].id);
            continue;
        }
        // The index advances before any push_back, which may move the frames and leave the
        // reference dangling.
        const std::size_t child = (*frame.children)[frame.next++];
        if (!visited.insert(groups[child].id).second) continue;
        if (const auto* below = childrenOf(groups[child].id)) {
            stack.push_back({below, 0, child});
        } else {
            out.push_back(groups[child].id);
        }
    }
    return out;
}

}  // namespace orrindel
