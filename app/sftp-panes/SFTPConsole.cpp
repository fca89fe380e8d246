/*
 * Keeps the log lines in a deque and brackets each change with the model's begin and end calls, so
 * that attached views follow row by row; data then answers from the same deque, one role at a
 * time.
 */
#include <app/sftp-panes/SFTPConsole.hpp>

namespace orrindel {

SFTPConsole::SFTPConsole(QObject* parent) : QAbstractListModel(parent) {}

void SFTPConsole::append(const QString& text, Level level) {
    const int row = static_cast<int>(lines_.size());
    beginInsertRows({}, row, row);
    lines_.push_back(Line{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), level, text});
    endInsertRows();
    // With 1000 lines held, an append makes 1001: extra is 1, and rows 0 to 0 go. The removal has
    // its own bracket, after the insertion's has closed.
    if (lines_.size() > maxLines) {
        const int extra = static_cast<int>(lines_.size() - maxLines);
        beginRemoveRows({}, 0, extra - 1);
        lines_.erase(lines_.begin(), lines_.begin() + extra);
        endRemoveRows();
    }
}

void SFTPConsole::clear() {
    // With no lines the range announced would run from row 0 to row -1.
    if (lines_.empty()) return;
    beginRemoveRows({}, 0, static_cast<int>(lines_.size()) - 1);
    lines_.clear();
    endRemoveRows();
}

int SFTPConsole::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant SFTPConsole::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= lines_.size()) {
        return {};
    }
    const Line& line = lines_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return line.text;
    case LineIdRole:
        return line.id;
    case TimeRole:
        return line.time;
    case LevelRole:
        return static_cast<int>(line.level);
    default:
        return {};
    }
}

}  // namespace orrindel
