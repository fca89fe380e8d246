/*
 * Turns a dragged row into plain text and back, and works out which vault and group a drop lands
 * in. A target holds one of three values: a vault's id, a group record or a host record. Each
 * query tries them in that order, so a host is what is left at the final std::get.
 */
#include <app/main-window/SidebarDrag.hpp>

#include <utility>

namespace orrindel {

namespace {

const QString hostPrefix = QStringLiteral("host:");
const QString groupPrefix = QStringLiteral("group:");
const QString vaultPrefix = QStringLiteral("vault:");

}  // namespace

QString SidebarDragItem::payload() const {
    return (kind == Kind::host ? hostPrefix : groupPrefix) + QString::fromStdString(id);
}

std::optional<SidebarDragItem> SidebarDragItem::fromPayload(const QString& text) {
    if (text.startsWith(hostPrefix, Qt::CaseSensitive)) {
        return SidebarDragItem{Kind::host, text.mid(hostPrefix.size()).toStdString()};
    }
    if (text.startsWith(groupPrefix, Qt::CaseSensitive)) {
        return SidebarDragItem{Kind::group, text.mid(groupPrefix.size()).toStdString()};
    }
    return std::nullopt;
}

SidebarDropTarget SidebarDropTarget::vaultRoot(std::string vaultID) { return SidebarDropTarget(std::move(vaultID)); }

SidebarDropTarget SidebarDropTarget::group(HostGroupRecord group) { return SidebarDropTarget(std::move(group)); }

SidebarDropTarget SidebarDropTarget::host(HostRecord host) { return SidebarDropTarget(std::move(host)); }

QString SidebarDropTarget::hoverID() const {
    if (const auto* vault = std::get_if<std::string>(&value_)) return vaultPrefix + QString::fromStdString(*vault);
    if (const auto* group = std::get_if<HostGroupRecord>(&value_)) return groupPrefix + QString::fromStdString(group->id);
    return hostPrefix + QString::fromStdString(std::get<HostRecord>(value_).id);
}

// The reference points into this target's own value, so it must not outlive the target.
const std::string& SidebarDropTarget::destinationVault() const {
    if (const auto* vault = std::get_if<std::string>(&value_)) return *vault;
    if (const auto* group = std::get_if<HostGroupRecord>(&value_)) return group->vaultId;
    return std::get<HostRecord>(value_).vaultId;
}

// A host that sits directly in its vault has no group, so dropping on it gives the same result as
// dropping on the vault's row.
std::optional<std::string> SidebarDropTarget::destinationGroup() const {
    if (std::holds_alternative<std::string>(value_)) return std::nullopt;
    if (const auto* group = std::get_if<HostGroupRecord>(&value_)) return group->id;
    return std::get<HostRecord>(value_).groupId;
}

}  // namespace orrindel
