/*
 * Formats an entry's optional timestamp by converting it to whole milliseconds for QDateTime.
 */
#include <app/sftp-panes/ModifiedText.hpp>

#include <QDateTime>
#include <QLocale>

#include <chrono>

namespace orrindel {

QString modifiedText(const FileEntry& entry) {
    if (!entry.modified) return QStringLiteral("\u2014");
    // The cast drops finer digits: 1.9996 s becomes 1999 ms.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(entry.modified->time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime), QLocale::ShortFormat);
}

}  // namespace orrindel
