/*
 * Builds the texts and buttons of the delete confirmations. A message function words the body from
 * loaded records, and deleteAlert() joins such a body with the title for its kind and the caller's
 * action. Nothing is deleted here: the deletion is left to the confirm function attached to the
 * Delete button.
 */
#include <app/main-window/DeleteAlerts.hpp>

#include <algorithm>
#include <utility>

namespace orrindel {

namespace {

// A count of 1 gives "1 host", while 0 and 2 give "0 hosts" and "2 hosts". Only nouns with a plain
// "s" plural fit.
QString counted(qsizetype count, const QString& noun) {
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// Kinds other than the three deletions get an empty title, so a new deletion kind needs its own
// case.
QString deleteTitle(AlertKind kind) {
    switch (kind) {
    case AlertKind::deleteHost: return QStringLiteral("Delete this host?");
    case AlertKind::deleteVault: return QStringLiteral("Delete this vault?");
    case AlertKind::deleteGroup: return QStringLiteral("Delete this group?");
    default: return {};
    }
}

}  // namespace

QString hostDeleteMessage(const HostRecord& host) {
    return QStringLiteral("\u201C") + QString::fromStdString(host.label) +
           QStringLiteral("\u201D will be removed from this vault. This can't be undone.");
}

QString vaultDeleteMessage(const VaultRecord& vault, const std::vector<HostRecord>& hosts,
                           const std::vector<HostGroupRecord>& groups) {
    // Matching on vaultId alone, without following parent links, is what makes nested entries
    // count.
    const auto hostCount = std::count_if(hosts.begin(), hosts.end(), [&](const auto& h) { return h.vaultId == vault.id; });
    const auto groupCount =
        std::count_if(groups.begin(), groups.end(), [&](const auto& g) { return g.vaultId == vault.id; });
    return QStringLiteral("\u201C") + QString::fromStdString(vault.name) +
           QStringLiteral("\u201D and everything inside it \u2014 ") + counted(hostCount, QStringLiteral("host")) +
           QStringLiteral(" and ") + counted(groupCount, QStringLiteral("group")) +
           QStringLiteral(" \u2014 will be permanently deleted. This can't be undone.");
}

// The text states what happens to subgroups and hosts, so it must change together with that
// behaviour.
QString groupDeleteMessage(const HostGroupRecord& group) {
    return QLatin1Char('"') + QString::fromStdString(group.name) +
           QStringLiteral("\" will be removed. Its subgroups are deleted and its hosts move to the vault root. "
                          "Hosts are not deleted.");
}

// Cancel carries an empty function, which AlertPresenter skips before it dismisses the alert.
WindowAlert deleteAlert(AlertKind kind, QString message, std::function<void()> confirm) {
    return WindowAlert{kind,
                       deleteTitle(kind),
                       std::move(message),
                       {{QStringLiteral("Delete"), WindowAlert::Button::Role::destructive, std::move(confirm)},
                        {QStringLiteral("Cancel"), WindowAlert::Button::Role::cancel, {}}}};
}

}  // namespace orrindel
