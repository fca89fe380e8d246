#pragma once

#include <app/main-window/SidebarRows.hpp>

#include <QAbstractListModel>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {

class MainWindowModel;

// The sidebar's rows as a list model over the window's state. Any change
// the rows depend on (a list, the search, a collapse set, a rename) asks for
// one rebuild on the next turn of the event loop, however many changes come
// in the same turn; a change of a list also rebuilds the index the rows are
// read from. Each rebuild resets the model.
//
// Each row's record is read from the index the rows were built with, so
// rows and records always agree, also between a reload's steps.
class SidebarModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // SidebarRow::Kind as an int
        kindRole = Qt::UserRole + 1,
        // The vault's or group's host count; the host's warning text.
        countRole,
        warningRole,
    };

    // A row found again after a rebuild: its kind and its record's id.
    struct RowKey {
        SidebarRow::Kind kind;
        std::string id;
        friend bool operator==(const RowKey&, const RowKey&) = default;
    };

    explicit SidebarModel(MainWindowModel& window, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Display: the name or label. Tool tip: the vault's name, the host's
    // label and address. Also the count and warning roles above.
    QVariant data(const QModelIndex& index, int role) const override;

    const SidebarRow& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    const std::vector<SidebarRow>& rows() const noexcept { return rows_; }
    const SidebarIndex& tree() const noexcept { return *index_; }

    // The identifier of a row's vault, group or host.
    const std::string& recordID(const SidebarRow& row) const;
    RowKey keyOf(int row) const;
    // The row with that key now, or -1.
    int rowOf(const RowKey& key) const;

    // Runs a rebuild that was asked for now, instead of on the next turn.
    void rebuildNow();

private:
    void scheduleRebuild(bool listsChanged);

    MainWindowModel& window_;
    std::shared_ptr<const SidebarIndex> index_;
    std::vector<SidebarRow> rows_;
    bool rebuildPending_ = false;
    bool listsChanged_ = false;
};

}  // namespace orrindel
