/*
 * Sorts the flat record lists into a tree of vaults, groups and hosts, then flattens the tree into
 * the rows to show. The index is built once per set of lists: it resolves ids to list positions,
 * breaks loops among groups, places groups and hosts, sorts the groups and adds up the host
 * counts. Building rows reads the index and the view state without changing either, so a new
 * search or a collapsed vault needs no new index. Rows carry positions, so they can be read only
 * with an index over the same lists.
 */
#include <app/main-window/SidebarRows.hpp>

#include <app/main-window/GroupTree.hpp>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace orrindel {

namespace {

constexpr std::uint32_t none = UINT32_MAX;

template <class T>
std::shared_ptr<const std::vector<T>> emptyList() {
    // One shared list per record type; the index reads through these pointers without a null
    // check, so an empty set still needs real lists.
    static const auto list = std::make_shared<const std::vector<T>>();
    return list;
}

}  // namespace

SidebarLists SidebarLists::empty() {
    return {emptyList<VaultRecord>(), emptyList<HostRecord>(), emptyList<HostGroupRecord>(),
            emptyList<IdentityRecord>(), emptyList<KeyRecord>()};
}

SidebarIndex::SidebarIndex(SidebarLists lists) : lists_(std::move(lists)) {
    const std::vector<VaultRecord>& vaults = *lists_.vaults;
    const std::vector<HostGroupRecord>& groups = *lists_.groups;
    const std::vector<HostRecord>& hosts = *lists_.hosts;

    // The keys are views of the strings inside the records, which lists_ keeps alive for the whole
    // constructor.
    std::unordered_map<std::string_view, std::uint32_t> vaultAt;
    vaultAt.reserve(vaults.size());
    vaults_.resize(vaults.size());
    for (std::uint32_t v = 0; v < vaults.size(); ++v) {
        // emplace keeps the first of two vaults with the same id. Both get an entry, but lookups
        // by id lead to the first.
        vaultAt.emplace(vaults[v].id, v);
        vaults_[v].id = QString::fromStdString(vaults[v].id);
        vaults_[v].name = QString::fromStdString(vaults[v].name);
    }
    const auto vaultOf = [&](const std::string& id) {
        const auto found = vaultAt.find(id);
        return found == vaultAt.end() ? none : found->second;
    };

    std::unordered_map<std::string_view, std::uint32_t> groupAt;
    groupAt.reserve(groups.size());
    groups_.resize(groups.size());
    groupNameKeys_.resize(groups.size());
    for (std::uint32_t g = 0; g < groups.size(); ++g) {
        groupAt.emplace(groups[g].id, g);
        groups_[g].id = QString::fromStdString(groups[g].id);
        groups_[g].name = QString::fromStdString(groups[g].name);
        groupNameKeys_[g] = groupNameKey(groups[g].name);
    }
    // A group of the same vault, or none.
    const auto groupIn = [&](const std::optional<std::string>& id, const std::string& vaultId) {
        if (!id) return none;
        const auto found = groupAt.find(*id);
        if (found == groupAt.end() || groups[found->second].vaultId != vaultId) return none;
        return found->second;
    };

    // Each group's parent, when it names a group of its own vault.
    std::vector<std::uint32_t> parent(groups.size(), none);
    for (std::uint32_t g = 0; g < groups.size(); ++g) parent[g] = groupIn(groups[g].parentId, groups[g].vaultId);
    // A group on a loop of parents has no place below any of them: it goes
    // to the top level, and the groups hanging from the loop follow it.
    enum : std::uint8_t { unseen, walking, done };
    std::vector<std::uint8_t> state(groups.size(), unseen);
    std::vector<std::uint32_t> path;
    for (std::uint32_t start = 0; start < groups.size(); ++start) {
        path.clear();
        std::uint32_t at = start;
        // Follows parents until it meets the top, a finished group or this same walk. With parents
        // 1, 2, 1 for groups 0, 1, 2, the walk from 0 records 0, 1, 2 and comes back to 1: groups
        // 1 and 2 form the loop and go to the top, 0 stays below 1.
        while (at != none && state[at] == unseen) {
            state[at] = walking;
            path.push_back(at);
            at = parent[at];
        }
        if (at != none && state[at] == walking) {
            const auto loopStart = std::find(path.begin(), path.end(), at);
            const std::vector<std::uint32_t> loop(loopStart, path.end());
            for (std::uint32_t member : loop) parent[member] = none;
        }
        // Marking the path done means later walks stop here, so each group is walked once.
        for (std::uint32_t walked : path) state[walked] = done;
    }

    for (std::uint32_t g = 0; g < groups.size(); ++g) {
        const std::uint32_t v = vaultOf(groups[g].vaultId);
        // A group whose vault is not in the list is placed nowhere and so gets no row.
        if (v == none) continue;
        Place& place = parent[g] == none ? vaults_[v].top : groups_[parent[g]].inside;
        place.groups.push_back(g);
    }

    const HostReferences references(hosts, *lists_.identities, *lists_.keys);
    hosts_.resize(hosts.size());
    for (std::uint32_t h = 0; h < hosts.size(); ++h) {
        const HostRecord& host = hosts[h];
        hosts_[h].label = QString::fromStdString(host.label);
        hosts_[h].address = QString::fromStdString(host.address);
        hosts_[h].warning = orrindel::hostWarning(host, references);
        const std::uint32_t v = vaultOf(host.vaultId);
        if (v == none) continue;
        ++vaults_[v].hostCount;
        // A missing group, or one of another vault, leaves the host at its vault's top level; it
        // counts for the vault either way.
        const std::uint32_t g = groupIn(host.groupId, host.vaultId);
        Place& place = g == none ? vaults_[v].top : groups_[g].inside;
        place.hosts.push_back(h);
        if (g != none) ++groups_[g].subtreeHostCount;
    }

    for (VaultEntry& vault : vaults_) sortPlace(vault.top);
    for (GroupEntry& group : groups_) sortPlace(group.inside);

    // Subtree counts: every group after all of its subgroups (the reverse of
    // a walk that lists each group before its subgroups).
    std::vector<std::uint32_t> order;
    order.reserve(groups.size());
    for (const VaultEntry& vault : vaults_) {
        order.insert(order.end(), vault.top.groups.begin(), vault.top.groups.end());
    }
    // The list grows while it is read, so it is walked by index; an iterator would not survive the
    // inserts.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Place& inside = groups_[order[i]].inside;
        order.insert(order.end(), inside.groups.begin(), inside.groups.end());
    }
    // Each total is complete before it is added to the parent: 3 hosts in a subgroup and 2
    // directly in its parent give the parent 5.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (parent[*it] != none) groups_[parent[*it]].subtreeHostCount += groups_[*it].subtreeHostCount;
    }
}

void SidebarIndex::sortPlace(Place& place) const {
    const std::vector<HostGroupRecord>& groups = *lists_.groups;
    // Equal order and equal name keys keep the list's own order, as the sort is stable. Hosts are
    // not sorted at all.
    std::stable_sort(place.groups.begin(), place.groups.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (groups[a].sortOrder != groups[b].sortOrder) return groups[a].sortOrder < groups[b].sortOrder;
        return groupNameKeys_[a] < groupNameKeys_[b];
    });
}

QString SidebarIndex::hostToolTip(std::uint32_t h) const {
    if (host(h).connType == ConnType::localshell) return hosts_[h].label;
    return hosts_[h].label + QStringLiteral(" \u00B7 ") + hosts_[h].address;
}

std::vector<SidebarRow> buildSidebarRows(const SidebarIndex& index, const SidebarViewState& state) {
    std::vector<SidebarRow> rows;
    rows.reserve(index.vaults_.size() + index.groups_.size() + index.hosts_.size());
    const bool searching = !state.search.isEmpty();
    const auto matches = [&](std::uint32_t h) {
        return index.hostLabel(h).contains(state.search, Qt::CaseInsensitive) ||
               index.hostAddress(h).contains(state.search, Qt::CaseInsensitive);
    };
    const auto addHosts = [&](const std::vector<std::uint32_t>& hosts, int depth) {
        for (std::uint32_t h : hosts) {
            // Searching filters hosts alone: vaults and groups keep their rows even when nothing
            // in them matches.
            if (searching && !matches(h)) continue;
            const bool editing = state.editingHostID && *state.editingHostID == index.host(h).id;
            rows.push_back({SidebarRow::Kind::host, false, editing, depth, h});
        }
    };

    // Groups depth first, without recursion: a frame is a group whose
    // subgroups are being listed, followed by its own hosts.
    struct Frame {
        std::uint32_t group;
        int depth;
        std::size_t next;
    };
    std::vector<Frame> stack;
    const auto addGroup = [&](std::uint32_t g, int depth) {
        const bool collapsed = state.collapsedGroups.contains(index.groupID(g));
        const bool editing = state.editingGroupID && *state.editingGroupID == index.group(g).id;
        rows.push_back({SidebarRow::Kind::group, collapsed, editing, depth, g});
        // A search opens collapsed groups, while the row still records the collapsed state.
        if (!collapsed || searching) stack.push_back({g, depth, 0});
    };

    for (std::uint32_t v = 0; v < index.vaults_.size(); ++v) {
        const bool collapsed = state.collapsedVaults.contains(index.vaultID(v));
        rows.push_back({SidebarRow::Kind::vault, collapsed, false, 0, v});
        if (collapsed && !searching) continue;
        const SidebarIndex::Place& top = index.vaults_[v].top;
        for (std::uint32_t g : top.groups) {
            addGroup(g, 0);
            while (!stack.empty()) {
                Frame& frame = stack.back();
                const SidebarIndex::Place& inside = index.groups_[frame.group].inside;
                if (frame.next < inside.groups.size()) {
                    const std::uint32_t child = inside.groups[frame.next++];
                    // Pushing the child may move the stack's storage, so frame must not be used
                    // after this call; next has already moved on above.
                    addGroup(child, frame.depth + 1);
                    continue;
                }
                // The depth is copied before the pop ends the frame; inside belongs to the index
                // and stays valid.
                const int hostDepth = frame.depth + 1;
                stack.pop_back();
                addHosts(inside.hosts, hostDepth);
            }
        }
        // Groups come before hosts at the top level, as they do inside a group.
        addHosts(top.hosts, 0);
    }
    return rows;
}

std::vector<SidebarRow> buildSidebarRows(const SidebarLists& lists, const SidebarViewState& state) {
    return buildSidebarRows(SidebarIndex(lists), state);
}

}  // namespace orrindel
