#include <app/main-window/SidebarMenus.hpp>

#include <app/main-window/SidebarRows.hpp>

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

SidebarMenuEntry SidebarMenuEntry::move(SidebarCommand command, MoveDest destination) {
    SidebarMenuEntry entry;
    entry.text = destination.title;
    entry.command = command;
    entry.destination = std::move(destination);
    return entry;
}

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

std::vector<MoveDest> moveTargets(const SidebarIndex& tree) {
    static const QString levelIndent = QStringLiteral("   ");
    std::vector<MoveDest> places;
    for (const SidebarRow& row : buildSidebarRows(tree, SidebarViewState{})) {
        if (row.kind == SidebarRow::Kind::vault) {
            const VaultRecord& vault = tree.vault(row.record);
            places.push_back({vault.id + "|root", tree.vaultName(row.record) + QStringLiteral("  (root)"), vault.id,
                              std::nullopt});
        } else if (row.kind == SidebarRow::Kind::group) {
            const HostGroupRecord& group = tree.group(row.record);
            places.push_back({group.vaultId + "|" + group.id,
                              levelIndent.repeated(row.depth + 1) + tree.groupName(row.record), group.vaultId,
                              group.id});
        }
    }
    return places;
}

SidebarMenu hostMoveMenu(const std::vector<MoveDest>& places) {
    SidebarMenu entries;
    for (const MoveDest& place : places) entries.push_back(SidebarMenuEntry::move(SidebarCommand::moveHost, place));
    return entries;
}

SidebarMenu groupMoveMenu(const HostGroupRecord& group, const std::vector<MoveDest>& places) {
    SidebarMenu entries;
    for (const MoveDest& place : places) {
        if (place.groupID == group.id) continue;
        entries.push_back(SidebarMenuEntry::move(SidebarCommand::moveGroup, place));
    }
    return entries;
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

SidebarMenu groupMenu(const HostGroupRecord& group, const std::vector<MoveDest>& places) {
    using E = SidebarMenuEntry;
    return {
        E::action(QStringLiteral("Add Host\u2026"), SidebarCommand::addHostToGroup),
        E::action(QStringLiteral("New Subgroup"), SidebarCommand::newSubgroup),
        E::action(QStringLiteral("Rename"), SidebarCommand::renameGroup),
        E::nested(QStringLiteral("Move to Group"), groupMoveMenu(group, places)),
        E::divider(),
        E::action(QStringLiteral("Delete Group"), SidebarCommand::deleteGroup, E::Role::destructive),
    };
}

SidebarMenu hostMenu(const HostRecord& host, const std::optional<QString>& warning, bool fileBrowserAvailable,
                     const std::vector<MoveDest>& places) {
    using E = SidebarMenuEntry;
    const bool openable = !warning;
    const bool sftp = openable && host.connType == ConnType::ssh && fileBrowserAvailable;
    return {
        E::action(QStringLiteral("Connect"), SidebarCommand::connectHost, E::Role::plain, openable),
        E::action(QStringLiteral("SFTP"), SidebarCommand::openSFTPForHost, E::Role::plain, sftp),
        E::divider(),
        E::action(QStringLiteral("Rename"), SidebarCommand::renameHost),
        E::action(QStringLiteral("Duplicate"), SidebarCommand::duplicateHost),
        E::nested(QStringLiteral("Move to Group"), hostMoveMenu(places)),
        E::action(QStringLiteral("Edit\u2026"), SidebarCommand::editHost),
        E::divider(),
        E::action(QStringLiteral("Delete Host"), SidebarCommand::deleteHost, E::Role::destructive),
    };
}

}  // namespace orrindel
