/*
 * Mirrors the jobs of a tab's transfer engine into a list model and paints each one as a row. The
 * tab's jobsChanged signal schedules an update, the update compares the model's own copy of the
 * jobs with the engine's and announces only the differences, and those model signals then refresh
 * the button and the empty page. Commands go the other way: the buttons and the row menu call the
 * engine, and the rows follow in a later update. Painting and the menu read the copy, never the
 * engine, so a row number and the job behind it change only inside an update.
 */
#include <app/sftp-tab/TransferQueueSection.hpp>

#include <app/platform/Icons.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <file-transfer/ByteCountFormat.hpp>
#include <file-transfer/PathText.hpp>
#include <file-transfer/TransferEngine.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace orrindel {

namespace {

QString bytes(std::uint64_t count) {
    return QString::fromStdString(formatByteCount(count));
}

// A size of 0 stands for "not known", so the slash and the total are left out rather than shown as
// zero.
QString bytePart(const TransferJob& job) {
    if (job.size == 0) return bytes(job.transferred);
    return bytes(job.transferred) + QStringLiteral(" / ") + bytes(job.size);
}

// The rate in whole bytes per second; none when not finite or not above 0.
std::optional<std::uint64_t> wholeRate(double rate) {
    if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
    constexpr double top = 1.8e19;  // below 2^64
    // Converting a double that does not fit into 64 bits is undefined behaviour, so a huge rate is
    // clamped before the cast. 2^64 is about 1.845e19, which leaves the limit a margin for
    // rounding.
    if (rate >= top) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rate);
}

// The colour is a pointer to a palette member, not a colour, so it is looked up in whichever
// palette is current when the row is painted.
struct StateLook {
    const char* symbol;
    QColor Palette::* color;
};

StateLook lookOf(TransferState state) {
    switch (state) {
    case TransferState::queued: return {"clock", &Palette::textFaint};
    case TransferState::running: return {"arrow.left.arrow.right", &Palette::accentLight};
    case TransferState::paused: return {"pause.circle", &Palette::reconnecting};
    case TransferState::completed: return {"checkmark.circle", &Palette::connected};
    case TransferState::skipped: return {"forward", &Palette::textFaint};
    case TransferState::failed: return {"xmark.circle", &Palette::dangerText};
    case TransferState::cancelled: return {"minus.circle", &Palette::textFaint};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a state is added without a look.
    return {"clock", &Palette::textFaint};
}

// Compares what a row shows; the id is left out because update() has already matched it. An
// unequal result is the only thing that makes update() copy a known job again, so a field newly
// used by the row or its menu has to be added here or it goes stale.
bool sameRow(const TransferJob& a, const TransferJob& b) {
    return a.state == b.state && a.transferred == b.transferred && a.size == b.size &&
           a.bytesPerSecond == b.bytesPerSecond && a.sourcePath == b.sourcePath && a.destPath == b.destPath;
}

// One job's row: symbol, source → destination, status; under it, while
// the job runs or pauses with a known size, the progress bar.
class JobDelegate final : public QStyledItemDelegate {
public:
    JobDelegate(TransferQueueRows& rows, ThemeManager& theme, QObject* parent)
        : QStyledItemDelegate(parent), rows_(rows), theme_(theme) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The 14 extra pixels hold the gap above the text, the progress bar and the divider. With
        // a 16-pixel font the row is 30 high: text on 3 to 18, bar on 23 to 25, divider on 29. The
        // height does not depend on the job, which the list's uniform item sizes rely on.
        return {option.rect.width(), QFontMetrics(option.font).height() + 14};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TransferJob& job = rows_.job(index.row());
        const Palette& palette = theme_.palette();
        const StateLook look = lookOf(job.state);
        // The view hands the same painter to row after row, so the pen changes below are undone at
        // the end.
        painter->save();
        painter->fillRect(option.rect, palette.terminalBackground);
        painter->setPen(palette.borderSubtle);
        painter->drawLine(option.rect.bottomLeft() + QPoint(8, 0), option.rect.bottomRight());
        const QFontMetrics metrics(option.font);
        const int lineHeight = metrics.height();
        QRect line = option.rect.adjusted(10, 3, -10, 0);
        line.setHeight(lineHeight);
        // Rendered at the device's pixel ratio, so the 12-pixel symbol stays sharp on scaled
        // displays.
        const QPixmap symbol =
            symbolPixmap(QString::fromLatin1(look.symbol), 12, palette.*look.color, painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPoint(line.left() + 1, line.center().y() - 6), symbol);
        int x = line.left() + 22;
        const QString status = transferJobStatusText(job);
        const bool live = job.state == TransferState::running || job.state == TransferState::paused;
        const int statusWidth = metrics.horizontalAdvance(status);
        // The status keeps its full width and the two names share what is left. In a row 400 wide
        // starting at 0, the line ends at 389 and the names begin at 32; a status of 80 leaves 389
        // - 80 - 12 - 32 = 265. The clamp to 0 covers a row too narrow for any name.
        const int nameRoom = std::max(0, line.right() - statusWidth - 12 - x);
        const QString source = QString::fromStdString(lastPathComponent(job.sourcePath));
        const QString dest = QString::fromStdString(lastPathComponent(job.destPath));
        const QString arrow = QStringLiteral(" → ");
        // Continuing that example, an arrow 20 wide leaves (265 - 20) / 2 = 122 for each name.
        const int half = std::max(0, (nameRoom - metrics.horizontalAdvance(arrow)) / 2);
        const QString sourceShown = metrics.elidedText(source, Qt::ElideMiddle, half);
        painter->setPen(palette.textPrimary);
        painter->drawText(QRect(x, line.top(), half, lineHeight), Qt::AlignVCenter | Qt::AlignLeft, sourceShown);
        // Moves on by the width actually drawn, not by the half reserved, so the arrow follows a
        // short name directly. The destination still gets no more than its own half.
        x += metrics.horizontalAdvance(sourceShown);
        painter->setPen(palette.textFaint);
        painter->drawText(QRect(x, line.top(), metrics.horizontalAdvance(arrow), lineHeight), Qt::AlignVCenter, arrow);
        x += metrics.horizontalAdvance(arrow);
        painter->setPen(palette.textMuted);
        painter->drawText(QRect(x, line.top(), half, lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(dest, Qt::ElideMiddle, half));
        painter->setPen(live ? palette.textMuted : palette.textFaint);
        painter->drawText(line, Qt::AlignVCenter | Qt::AlignRight, status);
        // The size test also keeps the division below away from zero.
        if (live && job.size > 0) {
            const QRect track(option.rect.left() + 10, option.rect.bottom() - 6, option.rect.width() - 20, 3);
            painter->fillRect(track, palette.borderSubtle);
            // The count is capped at the size, so a job that has moved more than its stated size
            // fills the track and does not run past it. For example, 300 of 1200 on a 380-pixel
            // track gives 0.25 and a fill of 95.
            const double done = static_cast<double>(std::min(job.transferred, job.size)) / static_cast<double>(job.size);
            QRect fill = track;
            fill.setWidth(static_cast<int>(track.width() * done));
            painter->fillRect(fill, job.state == TransferState::running ? palette.accent : palette.textFaint);
        }
        painter->restore();
    }

private:
    // The job is read through this reference, not through the index's data(), which offers only
    // the status text.
    TransferQueueRows& rows_;
    ThemeManager& theme_;
};

}  // namespace

QString transferJobStatusText(const TransferJob& job) {
    switch (job.state) {
    case TransferState::queued: return QStringLiteral("queued");
    case TransferState::completed: return QStringLiteral("done");
    case TransferState::skipped: return QStringLiteral("skipped");
    case TransferState::failed: return QStringLiteral("failed");
    case TransferState::cancelled: return QStringLiteral("cancelled");
    case TransferState::paused: return QStringLiteral("paused · ") + bytePart(job);
    case TransferState::running:
        if (const auto rate = wholeRate(job.bytesPerSecond)) return bytes(*rate) + QStringLiteral("/s · ") + bytePart(job);
        return bytePart(job);
    }
    return {};
}

// Finished states fall to the default and get an empty list, on which showRowMenu opens no menu at
// all.
std::vector<TransferRowCommand> transferRowMenu(TransferState state) {
    switch (state) {
    case TransferState::queued: return {TransferRowCommand::cancel};
    case TransferState::running: return {TransferRowCommand::pause, TransferRowCommand::cancel};
    case TransferState::paused: return {TransferRowCommand::resume, TransferRowCommand::cancel};
    default: return {};
    }
}

TransferQueueRows::TransferQueueRows(std::shared_ptr<TransferEngine> engine, QObject* parent)
    : QAbstractListModel(parent), engine_(std::move(engine)) {
    // Takes the jobs already queued, so a section built in the middle of a transfer shows them
    // without waiting for the next notification.
    jobs_ = engine_->jobs();
}

int TransferQueueRows::rowCount(const QModelIndex& parent) const {
    // A valid parent means a question about the children of a row, and a flat list has none.
    return parent.isValid() ? 0 : static_cast<int>(jobs_.size());
}

QVariant TransferQueueRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return transferJobStatusText(job(index.row()));
    return {};
}

// However many notifications arrive, one timer is pending at a time: the flag is set here and
// cleared by update(). With the queue running and the last update 15 ms ago, the wait is 40 - 15 =
// 25 ms; after 60 ms the difference is negative and becomes 0. With the queue stopped the wait is
// 0 as well, so the final states appear without delay.
void TransferQueueRows::scheduleUpdate() {
    if (scheduled_) return;
    scheduled_ = true;
    std::chrono::milliseconds wait{0};
    if (engine_->isRunning() && sinceUpdate_.isValid())
        wait = std::max(std::chrono::milliseconds{0}, updateGap - std::chrono::milliseconds{sinceUpdate_.elapsed()});
    // The rows object is the timer's context, so a shot still pending when it is destroyed is
    // dropped.
    QTimer::singleShot(wait, this, [this] { update(); });
}

void TransferQueueRows::update() {
    // Cleared before any signal goes out, so a notification that arrives during this update
    // schedules another one and is not lost. If update() is called directly while a timer is
    // pending, that timer still fires and merely compares again.
    scheduled_ = false;
    sinceUpdate_.start();
    const std::vector<TransferJob>& now = engine_->jobs();
    // The queue only appends jobs and removes finished ones: while the rows
    // are still a prefix of the queue, one walk without lookups finds the
    // changed rows and the new ones at the end.
    const bool prefix = jobs_.size() <= now.size() &&
                        std::equal(jobs_.begin(), jobs_.end(), now.begin(),
                                   [](const TransferJob& a, const TransferJob& b) { return a.id == b.id; });
    // Something was removed from among the known rows. With rows a, b, c and a queue of b, c, d,
    // this pass drops a; the walk below then matches b and c and appends d.
    if (!prefix) {
        // Holds views into the ids of the engine's jobs, not copies, so it must not outlive that
        // list.
        std::unordered_set<std::string_view> present;
        present.reserve(now.size());
        for (const auto& job : now) present.insert(job.id);
        // Removals, from the end so rows keep their numbers.
        for (int row = rowCount() - 1; row >= 0; --row) {
            if (present.contains(jobs_[static_cast<std::size_t>(row)].id)) continue;
            // Qt requires the change to the data to sit between the begin and end calls, which is
            // why removals are announced one row at a time along with their erase.
            beginRemoveRows({}, row, row);
            jobs_.erase(jobs_.begin() + row);
            endRemoveRows();
        }
    }
    // Jobs keep their order and new ones come at the end.
    std::size_t row = 0;
    // The changed rows are remembered as one span and announced after the walk. Insertions happen
    // at or after the walk's current row, so they never shift a number already recorded here. If
    // rows 2 and 5 changed, rows 3 and 4 are repainted with them.
    int firstChanged = -1;
    int lastChanged = -1;
    for (const auto& job : now) {
        if (row < jobs_.size() && jobs_[row].id == job.id) {
            if (!sameRow(jobs_[row], job)) {
                jobs_[row] = job;
                if (firstChanged < 0) firstChanged = static_cast<int>(row);
                lastChanged = static_cast<int>(row);
            }
        } else if (row == jobs_.size()) {
            // The rest are new jobs at the end: one insertion for all of them.
            const int first = static_cast<int>(row);
            // The last row is inclusive: with 3 rows known and 5 jobs queued, rows 3 to 4 are
            // inserted.
            beginInsertRows({}, first, static_cast<int>(now.size()) - 1);
            jobs_.insert(jobs_.end(), now.begin() + static_cast<std::ptrdiff_t>(row), now.end());
            endInsertRows();
            // All remaining jobs were copied in by that single insertion, so there is nothing left
            // to compare.
            break;
        } else {
            // A new job that is not at the end gets a row at its own place. With rows a, c and a
            // queue of a, b, c, b goes in at 1 and the next turn finds c at 2.
            const int at = static_cast<int>(row);
            beginInsertRows({}, at, at);
            jobs_.insert(jobs_.begin() + at, job);
            endInsertRows();
        }
        ++row;
    }
    // One repaint notice for the span of changed rows.
    if (firstChanged >= 0) emit dataChanged(index(firstChanged), index(lastChanged));
}

TransferQueueSection::TransferQueueSection(SFTPTab& tab, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), engine_(tab.engine()), theme_(theme) {
    setObjectName(QStringLiteral("transferQueueSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("queueBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 4, 10, 4);
    barRow->setSpacing(14);
    barRow->addStretch(1);
    cancelAll_ = linkButton(QStringLiteral("Cancel all"), bar);
    cancelAll_->setObjectName(QStringLiteral("cancelAll"));
    clearFinished_ = linkButton(QStringLiteral("Clear finished"), bar);
    clearFinished_->setObjectName(QStringLiteral("clearFinished"));
    barRow->addWidget(cancelAll_);
    barRow->addWidget(clearFinished_);
    column->addWidget(bar);

    auto* content = new QWidget(this);
    auto* stack = new QStackedLayout(content);
    empty_ = new QLabel(QStringLiteral("No transfers"), content);
    empty_->setAlignment(Qt::AlignCenter);
    // Created before the list, since both the view and its delegate are given this model.
    rows_ = new TransferQueueRows(engine_, this);
    list_ = new QListView(content);
    list_->setObjectName(QStringLiteral("transferList"));
    list_->setModel(rows_);
    list_->setItemDelegate(new JobDelegate(*rows_, theme_, list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and use the result for all of them, which matters for long
    // queues.
    list_->setUniformItemSizes(true);
    // The order counts: refresh() picks the label as page 0 and the list as page 1.
    stack->addWidget(empty_);
    stack->addWidget(list_);
    column->addWidget(content, 1);

    connect(cancelAll_, &QPushButton::clicked, this, [this] { engine_->cancelAll(); });
    connect(clearFinished_, &QPushButton::clicked, this, [this] { engine_->clearFinished(); });
    connect(list_, &QListView::customContextMenuRequested, this, &TransferQueueSection::showRowMenu);
    connect(&tab, &SFTPTab::jobsChanged, rows_, &TransferQueueRows::scheduleUpdate);
    // The refresh hangs on the model's signals, not on the engine's notification, so the visible
    // page switches together with the rows. Changed data is included because a job that finishes
    // can leave nothing pending without any row coming or going.
    connect(rows_, &QAbstractItemModel::rowsInserted, this, &TransferQueueSection::refresh);
    connect(rows_, &QAbstractItemModel::rowsRemoved, this, &TransferQueueSection::refresh);
    connect(rows_, &QAbstractItemModel::dataChanged, this, &TransferQueueSection::refresh);
    connect(&theme_, &ThemeManager::currentChanged, this, &TransferQueueSection::applyLook);
    // The signals report only later changes, so the first look and the first state are set by
    // hand.
    applyLook();
    refresh();
}

// Turns a row into the job's id, which is what the engine works with. A row outside the list is
// ignored.
void TransferQueueSection::runRowCommand(int row, TransferRowCommand command) {
    if (row < 0 || row >= rows_->rowCount()) return;
    // A copy, not a reference into the rows, so the id stays valid whatever the engine call does
    // to them.
    const std::string id = rows_->job(row).id;
    switch (command) {
    case TransferRowCommand::pause: engine_->pause(id); break;
    case TransferRowCommand::resume: engine_->resume(id); break;
    case TransferRowCommand::cancel: engine_->cancel(id); break;
    }
}

void TransferQueueSection::showRowMenu(const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    // A click below the last row hits no job.
    if (!index.isValid()) return;
    const auto commands = transferRowMenu(rows_->job(index.row()).state);
    if (commands.empty()) return;
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to live on the heap; this attribute frees it when
    // it closes, and menus do not pile up on the section.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int row = index.row();
    for (const auto command : commands) {
        const QString text = command == TransferRowCommand::pause    ? QStringLiteral("Pause")
                             : command == TransferRowCommand::resume ? QStringLiteral("Resume")
                                                                     : QStringLiteral("Cancel");
        menu->addAction(text, this, [this, row, command] { runRowCommand(row, command); });
    }
    // The requested position is relative to the list's viewport, not to its frame, so it is mapped
    // from there.
    menu->popup(list_->viewport()->mapToGlobal(at));
}

// Relies on the label's parent carrying the stacked layout made in the constructor; moving the
// label elsewhere would break the cast.
void TransferQueueSection::refresh() {
    cancelAll_->setVisible(engine_->hasPendingJobs());
    static_cast<QStackedLayout*>(empty_->parentWidget()->layout())->setCurrentIndex(rows_->rowCount() == 0 ? 0 : 1);
}

// Restyling is costly: only when the theme changes, not on every job change.
void TransferQueueSection::applyLook() {
    // The selectors match the object names given in the constructor, so renaming a widget there
    // silently loses its colours here. The rows take theirs from the palette as they are painted.
    const Palette& palette = theme_.palette();
    setStyleSheet(QStringLiteral("#queueBar { background: %1; }"
                                 "#cancelAll { color: %2; } #clearFinished { color: %3; }"
                                 "QListView#transferList, QLabel { background: %4; border: none; }"
                                 "QLabel { color: %5; }")
                      .arg(palette.raisedSurface.name(), palette.dangerText.name(), palette.textMuted.name(),
                           palette.terminalBackground.name(), palette.textFaint.name()));
}

}  // namespace orrindel
