/*
 * Maps the pane's visible entries to list rows, with up to two special rows in front. rebuild()
 * caches the two flags and the entry count, and firstEntryRow() derives the offset that row() and
 * rowOf() apply in opposite directions. Changes of the pane's listing, path or provider rebuild
 * these values inside a model reset.
 */
#include <app/sftp-panes/PaneListRows.hpp>

#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/PathBytes.hpp>

#include <limits>

namespace orrindel {

PaneListRows::PaneListRows(std::shared_ptr<PaneModel> pane, QObject* parent)
    : QAbstractListModel(parent), pane_(std::move(pane)) {
    rebuild();
    for (auto signal : {&PaneModel::listingChanged, &PaneModel::pathChanged, &PaneModel::providerChanged}) {
        // With `this` as context the connection ends with the model, even if the pane lives on.
        connect(pane_.get(), signal, this, [this] {
            beginResetModel();
            rebuild();
            endResetModel();
        });
    }
}

void PaneListRows::rebuild() {
    hasParentRow_ = pane_->path() != "/";
    hasEmptyState_ = pane_->provider() && !pane_->isLoading() && pane_->visibleEntries().empty();
    // A list view counts its rows in int.
    const std::size_t count = pane_->visibleEntries().size();
    // The 2 leaves room for both special rows, so firstEntryRow() + entryCount_ cannot overflow.
    entryCount_ = static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max() - 2));
}

int PaneListRows::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children.
    if (parent.isValid()) return 0;
    return firstEntryRow() + entryCount_;
}

PaneListRows::Row PaneListRows::row(int row) const {
    if (row < 0) return {Kind::emptyState, nullptr};
    if (hasParentRow_ && row == 0) return {Kind::parent, nullptr};
    if (hasEmptyState_ && row == (hasParentRow_ ? 1 : 0)) return {Kind::emptyState, nullptr};
    // The cases above took the rows before firstEntryRow(), so this cannot go negative; with only
    // the parent row, row 3 is entry 2.
    const auto index = static_cast<std::size_t>(row - firstEntryRow());
    const auto& entries = pane_->visibleEntries();
    // Checked against the pane's live list rather than entryCount_, so the pointer returned below
    // is always within it.
    if (index >= entries.size()) return {Kind::emptyState, nullptr};
    return {Kind::entry, &entries[index]};
}

int PaneListRows::rowOf(const std::string& identity) const {
    if (identity == "..") return hasParentRow_ ? 0 : -1;
    const auto index = pane_->visibleIndex(identity);
    // An entry beyond the capped count is visible in the pane but has no row.
    if (!index || *index >= static_cast<std::size_t>(entryCount_)) return -1;
    return firstEntryRow() + static_cast<int>(*index);
}

QVariant PaneListRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row r = row(index.row());
    if (role == kindRole) return static_cast<int>(r.kind);
    if (role == Qt::DisplayRole || role == identityRole) {
        if (r.kind == Kind::parent) return QStringLiteral("..");
        if (r.entry) return role == identityRole ? pathKey(r.entry->path) : QString::fromStdString(r.entry->name);
    }
    return {};
}

}  // namespace orrindel
