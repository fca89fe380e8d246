#pragma once

#include <file-transfer/TransferJob.hpp>

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

namespace orrindel {

class SFTPTab;
class ThemeManager;
class TransferEngine;

// The status text of a job's row: "queued", "done", "skipped", "failed",
// "cancelled"; "paused · " and the byte part; while running the rate
// ("1.2 MB/s · ") when there is one, then the byte part. The byte part is
// the transferred count, with " / " and the size when the size is known.
QString transferJobStatusText(const TransferJob& job);

// What a job's row menu offers in its state, in order.
enum class TransferRowCommand { pause, resume, cancel };
std::vector<TransferRowCommand> transferRowMenu(TransferState state);

// The jobs of a queue as list rows, by id. It follows the queue by rows:
// new jobs are inserted, removed ones removed, a changed one repaints its
// row; the engine's notifications of one event-loop turn make one update,
// never a reset. While the queue runs, updates come at most once per
// updateGap: each one repaints the list.
class TransferQueueRows final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TransferQueueRows(std::shared_ptr<TransferEngine> engine, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt::DisplayRole: the status text.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    const TransferJob& job(int row) const { return jobs_.at(static_cast<std::size_t>(row)); }

    static constexpr std::chrono::milliseconds updateGap{40};

    // Asks for an update on the next turn of the event loop, or, while the
    // queue runs, once updateGap has passed since the previous one.
    void scheduleUpdate();
    // Brings the rows up to the queue now.
    void update();

private:
    std::shared_ptr<TransferEngine> engine_;
    std::vector<TransferJob> jobs_;
    bool scheduled_ = false;
    QElapsedTimer sinceUpdate_;
};

// The "Transfers" page of a file-browser tab's bottom panel: "Cancel all"
// while jobs are pending, "Clear finished", and one row per job with its
// state, names, status and progress; a row's menu pauses, resumes or
// cancels its job.
class TransferQueueSection final : public QWidget {
    Q_OBJECT
public:
    TransferQueueSection(SFTPTab& tab, ThemeManager& theme, QWidget* parent = nullptr);

    TransferQueueRows& rows() const noexcept { return *rows_; }
    QListView* list() const noexcept { return list_; }
    QPushButton* cancelAllButton() const noexcept { return cancelAll_; }
    QPushButton* clearFinishedButton() const noexcept { return clearFinished_; }
    QLabel* emptyLabel() const noexcept { return empty_; }
    // Runs the menu command on the job of `row`.
    void runRowCommand(int row, TransferRowCommand command);

private:
    void refresh();
    void applyLook();
    void showRowMenu(const QPoint& at);

    std::shared_ptr<TransferEngine> engine_;
    ThemeManager& theme_;
    TransferQueueRows* rows_;
    QListView* list_;
    QLabel* empty_;
    QPushButton* cancelAll_;
    QPushButton* clearFinished_;
};

}  // namespace orrindel
