#pragma once

#include <app/main-window/HostWarning.hpp>

#include <vault-records/VaultRecords.hpp>

#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {

// The store's lists as the window last loaded them. Shared and never changed
// once made: a reload replaces a list, so whatever was built from the old
// ones stays consistent until it is rebuilt. None is null.
struct SidebarLists {
    std::shared_ptr<const std::vector<VaultRecord>> vaults;
    std::shared_ptr<const std::vector<HostRecord>> hosts;
    std::shared_ptr<const std::vector<HostGroupRecord>> groups;
    std::shared_ptr<const std::vector<IdentityRecord>> identities;
    std::shared_ptr<const std::vector<KeyRecord>> keys;

    static SidebarLists empty();
};

// What the rows depend on besides the lists.
struct SidebarViewState {
    QString search;  // as typed: neither trimmed nor split
    QSet<QString> collapsedVaults;
    QSet<QString> collapsedGroups;
    std::optional<std::string> editingGroupID;
    std::optional<std::string> editingHostID;
};

// One row of the sidebar list. `record` is the row's position in the
// vaults, groups or hosts list.
struct SidebarRow {
    enum class Kind : std::uint8_t { vault, group, host };

    Kind kind = Kind::vault;
    // Vaults and groups: in the collapse set. Only the set decides, also
    // while a search shows the content.
    bool collapsed = false;
    // Groups and hosts: the inline rename is on this row.
    bool editing = false;
    // Groups: 0 directly in a vault. Hosts: 0 at a vault's top level, else
    // the depth of their group plus one.
    int depth = 0;
    std::uint32_t record = 0;

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

// Everything about the lists that the rows need, worked out once per change
// of the lists: the tree of each vault with groups sorted per level, the
// hosts of each place in load order, the host counts and each host's
// warning, and the texts the search compares.
//
// The tree is the groups' parent links, with one repair: a group whose
// parent names no group of its own vault (missing, in another vault, or on
// a loop of parents) is placed at its vault's top level, and so is a host
// whose group names no group of its vault. Nothing stored is left out.
class SidebarIndex {
public:
    explicit SidebarIndex(SidebarLists lists);

    const SidebarLists& lists() const noexcept { return lists_; }
    const VaultRecord& vault(std::uint32_t i) const { return (*lists_.vaults)[i]; }
    const HostGroupRecord& group(std::uint32_t i) const { return (*lists_.groups)[i]; }
    const HostRecord& host(std::uint32_t i) const { return (*lists_.hosts)[i]; }

    // Every host of the vault, grouped or not, whatever the search shows.
    int vaultHostCount(std::uint32_t vault) const { return vaults_[vault].hostCount; }
    // Every host in the group and in the groups below it.
    int groupHostCount(std::uint32_t group) const { return groups_[group].subtreeHostCount; }
    const std::optional<QString>& hostWarning(std::uint32_t host) const { return hosts_[host].warning; }

    const QString& vaultID(std::uint32_t vault) const { return vaults_[vault].id; }
    const QString& vaultName(std::uint32_t vault) const { return vaults_[vault].name; }
    const QString& groupID(std::uint32_t group) const { return groups_[group].id; }
    const QString& groupName(std::uint32_t group) const { return groups_[group].name; }
    const QString& hostLabel(std::uint32_t host) const { return hosts_[host].label; }
    const QString& hostAddress(std::uint32_t host) const { return hosts_[host].address; }
    // The label, then " · " and the address, but the label alone for a
    // local shell; the port is not shown.
    QString hostToolTip(std::uint32_t host) const;

private:
    friend std::vector<SidebarRow> buildSidebarRows(const SidebarIndex&, const SidebarViewState&);

    struct Place {
        std::vector<std::uint32_t> groups;  // sorted
        std::vector<std::uint32_t> hosts;   // load order
    };
    struct VaultEntry {
        QString id;
        QString name;
        int hostCount = 0;
        Place top;
    };
    struct GroupEntry {
        QString id;
        QString name;
        int subtreeHostCount = 0;
        Place inside;
    };
    struct HostEntry {
        QString label;
        QString address;
        std::optional<QString> warning;
    };

    void sortPlace(Place& place) const;

    SidebarLists lists_;
    std::vector<VaultEntry> vaults_;
    std::vector<GroupEntry> groups_;
    std::vector<HostEntry> hosts_;
    std::vector<std::string> groupNameKeys_;
};

// The rows of the sidebar list, top to bottom: each vault in list order,
// and unless it is collapsed its top level: its groups, each followed
// (unless collapsed) by its subgroups and then its own hosts, and after all
// groups the vault's ungrouped hosts.
//
// A non-empty search (spaces count) hides every host whose label or address
// does not contain it (case-insensitively) and shows every vault and group
// as if expanded, without touching the collapse sets; vault and group rows
// and their counts stay.
std::vector<SidebarRow> buildSidebarRows(const SidebarIndex& index, const SidebarViewState& state);
std::vector<SidebarRow> buildSidebarRows(const SidebarLists& lists, const SidebarViewState& state);

}  // namespace orrindel
