#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <deque>

namespace orrindel {

// The activity log of one file-browser tab: short timestamped lines, oldest
// first, the newest 1000 kept. Its writers choose each line's level; the
// console never filters and never writes to disk. A list model on the GUI
// thread: a line is a row inserted at the end, and the oldest rows are
// removed from the front, so a view keeps its place; it is never reset.
class SFTPConsole final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Level { info, success, error };

    struct Line {
        QUuid id;
        // In UTC (cheaper to take than local time); views show local time.
        QDateTime time;
        Level level = Level::info;
        QString text;
    };

    enum Role { LineIdRole = Qt::UserRole + 1, TimeRole, LevelRole };

    static constexpr std::size_t maxLines = 1000;

    explicit SFTPConsole(QObject* parent = nullptr);

    const std::deque<Line>& lines() const noexcept { return lines_; }

    // Adds a line with a new id and the current time at the end, then drops
    // the oldest lines beyond maxLines.
    void append(const QString& text, Level level);
    // Removes every line (the console section's Clear button).
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    // Qt::DisplayRole: the text; the roles above: id, time, level.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::deque<Line> lines_;
};

}  // namespace orrindel
