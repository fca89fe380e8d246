#pragma once

#include <vault-records/VaultRecords.hpp>

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace orrindel {

class SidebarIndex;

// What a sidebar menu entry does; the window model runs it on the row's record.
enum class SidebarCommand {
    // vault menu
    toggleVaultCollapsed,
    renameOrRecolorVault,
    addHostToVault,
    newGroupInVault,
    deleteVault,
    // group menu
    addHostToGroup,
    newSubgroup,
    renameGroup,
    deleteGroup,
    // host menu
    connectHost,
    openSFTPForHost,
    renameHost,
    duplicateHost,
    editHost,
    deleteHost,
    // "Move to Group" entries: the entry's destination
    moveHost,
    moveGroup,
};

// A place a host or group can be moved to: a vault's top level or a group.
struct MoveDest {
    // The vault's id and "|root", or the vault's id, "|" and the group's id.
    std::string id;
    // The vault's name and "  (root)"; a group's name after three spaces per
    // level, starting with three for a group directly in the vault.
    QString title;
    std::string vaultID;
    std::optional<std::string> groupID;  // none: the vault's top level

    friend bool operator==(const MoveDest&, const MoveDest&) = default;
};

// Every place of every vault, in the sidebar's order without the hosts:
// each vault's top level, then its groups depth first, each directly
// followed by its own subgroups. The tree is the sidebar's own, fully
// expanded, so a group the sidebar shows at its vault's top level is
// offered there too.
std::vector<MoveDest> moveTargets(const SidebarIndex& tree);

// One entry of a sidebar context menu, as data: the menus are worked out by
// these functions and only turned into widgets when shown.
struct SidebarMenuEntry {
    enum class Kind { command, divider, submenu };
    enum class Role { plain, destructive };

    Kind kind = Kind::command;
    QString text;  // as shown, before any escaping for the menu
    SidebarCommand command{};
    Role role = Role::plain;
    bool enabled = true;
    std::vector<SidebarMenuEntry> submenu;  // Kind::submenu: its entries
    std::optional<MoveDest> destination;    // moveHost and moveGroup

    static SidebarMenuEntry action(QString text, SidebarCommand command, Role role = Role::plain,
                                   bool enabled = true);
    static SidebarMenuEntry move(SidebarCommand command, MoveDest destination);
    static SidebarMenuEntry divider();
    static SidebarMenuEntry nested(QString text, std::vector<SidebarMenuEntry> entries);
};

using SidebarMenu = std::vector<SidebarMenuEntry>;

// A vault's menu; its first entry reads "Expand" while the vault is in the
// collapse set, whatever a search shows.
SidebarMenu vaultMenu(bool collapsed);

// The "Move to Group" submenus: one entry per place, titled exactly as
// computed. A host's lists every place, its own included; a group's leaves
// out only the group itself (its subgroups stay: the store refuses them).
SidebarMenu hostMoveMenu(const std::vector<MoveDest>& places);
SidebarMenu groupMoveMenu(const HostGroupRecord& group, const std::vector<MoveDest>& places);

// A group's menu. Every entry is always enabled.
SidebarMenu groupMenu(const HostGroupRecord& group, const std::vector<MoveDest>& places);

// A host's menu. "Connect" and "SFTP" are off while the host has a warning,
// "SFTP" also for anything but SSH and while file-browser tabs cannot be
// opened from here.
SidebarMenu hostMenu(const HostRecord& host, const std::optional<QString>& warning, bool fileBrowserAvailable,
                     const std::vector<MoveDest>& places);

}  // namespace orrindel
