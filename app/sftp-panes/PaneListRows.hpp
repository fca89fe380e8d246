#pragma once

#include <file-transfer/FileEntry.hpp>

#include <QAbstractListModel>

#include <memory>
#include <string>

namespace orrindel {

class PaneModel;

// The rows of a pane's list: the ".." row (not at "/"), the empty-state
// line (a pane with a file system, not loading, showing no entries), then
// one row per shown entry, in the pane's order. Rows are told apart by
// their identity: ".." for the parent row, an entry's path. Every change of
// the rows is one reset; the entries themselves are read from the pane as
// they are painted.
class PaneListRows final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { parent, emptyState, entry };
    struct Row {
        Kind kind = Kind::entry;
        // The entry of an entry row, else nullptr; valid until the next reset.
        const FileEntry* entry = nullptr;
    };
    // Qt::DisplayRole answers what the row reads (for assistive tools):
    // "..", the entry's name or nothing; these roles its identity (".."
    // or the entry's path) and its kind.
    static constexpr int identityRole = Qt::UserRole + 1;
    static constexpr int kindRole = Qt::UserRole + 2;

    explicit PaneListRows(std::shared_ptr<PaneModel> pane, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // A row outside the rows is an empty-state row without an entry.
    Row row(int row) const;
    // The row of ".." or of an entry's path; -1 when no row has it.
    int rowOf(const std::string& identity) const;
    bool hasParentRow() const noexcept { return hasParentRow_; }
    bool hasEmptyState() const noexcept { return hasEmptyState_; }

private:
    void rebuild();
    int firstEntryRow() const noexcept { return (hasParentRow_ ? 1 : 0) + (hasEmptyState_ ? 1 : 0); }

    std::shared_ptr<PaneModel> pane_;
    bool hasParentRow_ = false;
    bool hasEmptyState_ = false;
    int entryCount_ = 0;
};

}  // namespace orrindel
