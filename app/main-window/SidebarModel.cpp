/*
 * Keeps a flat list of rows and the index they point into, and rebuilds them when the window
 * reports a change. Signals lead to scheduleRebuild, which notes what changed and queues one call
 * of rebuildNow; that replaces the index if a list changed, then the rows. A row holds a kind and
 * a position in the index, so data and recordID look up the text and ids there.
 */
#include <app/main-window/SidebarModel.hpp>

#include <app/main-window/MainWindowModel.hpp>

#include <QMetaObject>

namespace orrindel {

SidebarModel::SidebarModel(MainWindowModel& window, QObject* parent)
    : QAbstractListModel(parent), window_(window), index_(std::make_shared<const SidebarIndex>(window.lists())) {
    rows_ = buildSidebarRows(*index_, window_.sidebarState());

    for (auto listSignal : {&MainWindowModel::vaultsChanged, &MainWindowModel::hostsChanged,
                            &MainWindowModel::groupsChanged, &MainWindowModel::identitiesChanged,
                            &MainWindowModel::keysChanged}) {
        connect(&window_, listSignal, this, [this] { scheduleRebuild(true); });
    }
    for (auto stateSignal :
         {&MainWindowModel::searchChanged, &MainWindowModel::collapsedChanged, &MainWindowModel::renameChanged}) {
        connect(&window_, stateSignal, this, [this] { scheduleRebuild(false); });
    }
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SidebarRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (r.kind) {
        case SidebarRow::Kind::vault: return index_->vaultName(r.record);
        case SidebarRow::Kind::group: return index_->groupName(r.record);
        case SidebarRow::Kind::host: return index_->hostLabel(r.record);
        }
        break;
    case Qt::ToolTipRole:
        if (r.kind == SidebarRow::Kind::vault) return index_->vaultName(r.record);
        if (r.kind == SidebarRow::Kind::host) return index_->hostToolTip(r.record);
        break;
    case kindRole: return static_cast<int>(r.kind);
    case countRole:
        if (r.kind == SidebarRow::Kind::vault) return index_->vaultHostCount(r.record);
        if (r.kind == SidebarRow::Kind::group) return index_->groupHostCount(r.record);
        break;
    case warningRole:
        if (r.kind == SidebarRow::Kind::host) {
            if (const auto& warning = index_->hostWarning(r.record)) return *warning;
        }
        break;
    default: break;
    }
    return {};
}

const std::string& SidebarModel::recordID(const SidebarRow& r) const {
    switch (r.kind) {
    case SidebarRow::Kind::vault: return index_->vault(r.record).id;
    case SidebarRow::Kind::group: return index_->group(r.record).id;
    case SidebarRow::Kind::host: break;
    }
    return index_->host(r.record).id;
}

SidebarModel::RowKey SidebarModel::keyOf(int i) const { return {row(i).kind, recordID(row(i))}; }

// The kind is compared as well as the id, so a group and a host with the same id stay apart. The
// search is linear and stops at the first match.
int SidebarModel::rowOf(const RowKey& key) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == key.kind && recordID(rows_[i]) == key.id) return static_cast<int>(i);
    }
    return -1;
}

void SidebarModel::scheduleRebuild(bool listsChanged) {
    // Kept set until the rebuild: a list change followed by a search change in the same turn must
    // still replace the index.
    listsChanged_ = listsChanged_ || listsChanged;
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(this, &SidebarModel::rebuildNow, Qt::QueuedConnection);
}

void SidebarModel::rebuildNow() {
    // When a caller has already rebuilt directly, the queued call arrives later, finds nothing
    // pending and does not reset the model again.
    if (!rebuildPending_) return;
    rebuildPending_ = false;
    beginResetModel();
    // The index goes before the rows and inside the reset, as old row positions may not fit the
    // new index.
    if (listsChanged_) index_ = std::make_shared<const SidebarIndex>(window_.lists());
    listsChanged_ = false;
    rows_ = buildSidebarRows(*index_, window_.sidebarState());
    endResetModel();
}

}  // namespace orrindel
