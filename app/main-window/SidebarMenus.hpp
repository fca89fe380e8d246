#pragma once

#include <vault-store/records/VaultRecords.hpp>

#include <QString>

#include <optional>
#include <vector>

namespace orrindel {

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
};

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

    static SidebarMenuEntry action(QString text, SidebarCommand command, Role role = Role::plain,
                                   bool enabled = true);
    static SidebarMenuEntry divider();
    static SidebarMenuEntry nested(QString text, std::vector<SidebarMenuEntry> entries);
};

using SidebarMenu = std::vector<SidebarMenuEntry>;

// A vault's menu; its first entry reads "Expand" while the vault is in the
// collapse set, whatever a search shows.
SidebarMenu vaultMenu(bool collapsed);

// A group's menu. Every entry is always enabled.
SidebarMenu groupMenu();

// A host's menu. "Connect" and "SFTP" are off while the host has a warning,
// "SFTP" also for anything but SSH and while file-browser tabs cannot be
// opened from here.
SidebarMenu hostMenu(const HostRecord& host, const std::optional<QString>& warning, bool fileBrowserAvailable);

}  // namespace orrindel
