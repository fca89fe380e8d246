/*
 * Builds the sidebar's context menus as plain lists of entries, without touching a widget. The
 * helper functions each start from a default entry and set just the fields their kind needs, and
 * the three menu functions put the results in the order shown. What varies with a row is decided
 * here from the arguments: one label for a vault, two enabled flags for a host.
 */
#include <app/main-window/SidebarMenus.hpp>

#include <utility>

namespace orrindel {

SidebarMenuEntry SidebarMenuEntry::action(QString text, SidebarCommand command, Role role, bool enabled) {
    SidebarMenuEntry entry;
    entry.text = std::move(text);
    entry.command = command;
    entry.role = role;
    entry.enabled = enabled;
    return entry;
}

// The command keeps its zero value, which is also toggleVaultCollapsed, so a reader must look at
// the kind before the command.
SidebarMenuEntry SidebarMenuEntry::divider() {
    SidebarMenuEntry entry;
    entry.kind = Kind::divider;
    return entry;
}

SidebarMenuEntry SidebarMenuEntry::nested(QString text, std::vector<SidebarMenuEntry> entries) {
    SidebarMenuEntry entry;
    entry.kind = Kind::submenu;
    entry.text = std::move(text);
    entry.submenu = std::move(entries);
    return entry;
}

SidebarMenu vaultMenu(bool collapsed) {
    using E = SidebarMenuEntry;
    return {
        E::action(collapsed ? QStringLiteral("Expand") : QStringLiteral("Collapse"),
                  SidebarCommand::toggleVaultCollapsed),
        E::action(QStringLiteral("Rename / Color\u2026"), SidebarCommand::renameOrRecolorVault),
        E::action(QStringLiteral("Add Host\u2026"), SidebarCommand::addHostToVault),
        E::action(QStringLiteral("New Group"), SidebarCommand::newGroupInVault),
        E::divider(),
        E::action(QStringLiteral("Delete Vault"), SidebarCommand::deleteVault, E::Role::destructive),
    };
}

SidebarMenu groupMenu() {
    using E = SidebarMenuEntry;
    return {
        E::action(QStringLiteral("Add Host\u2026"), SidebarCommand::addHostToGroup),
        E::action(QStringLiteral("New Subgroup"), SidebarCommand::newSubgroup),
        E::action(QStringLiteral("Rename"), SidebarCommand::renameGroup),
        E::nested(QStringLiteral("Move to Group"), {}),
        E::divider(),
        E::action(QStringLiteral("Delete Group"), SidebarCommand::deleteGroup, E::Role::destructive),
    };
}

SidebarMenu hostMenu(const HostRecord& host, const std::optional<QString>& warning, bool fileBrowserAvailable) {
    using E = SidebarMenuEntry;
    // A warning blocks opening the host, not changing it: rename, duplicate, edit and delete stay
    // enabled in every case.
    const bool openable = !warning;
    // An SSH host without a warning still gets SFTP off when fileBrowserAvailable is false; a host
    // of another type can keep Connect on with SFTP off.
    const bool sftp = openable && host.connType == ConnType::ssh && fileBrowserAvailable;
    return {
        E::action(QStringLiteral("Connect"), SidebarCommand::connectHost, E::Role::plain, openable),
        E::action(QStringLiteral("SFTP"), SidebarCommand::openSFTPForHost, E::Role::plain, sftp),
        E::divider(),
        E::action(QStringLiteral("Rename"), SidebarCommand::renameHost),
        E::action(QStringLiteral("Duplicate"), SidebarCommand::duplicateHost),
        E::nested(QStringLiteral("Move to Group"), {}),
        E::action(QStringLiteral("Edit\u2026"), SidebarCommand::editHost),
        E::divider(),
        E::action(QStringLiteral("Delete Host"), SidebarCommand::deleteHost, E::Role::destructive),
    };
}

}  // namespace orrindel
