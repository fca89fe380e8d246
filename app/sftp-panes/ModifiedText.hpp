#pragma once

#include <file-transfer/FileEntry.hpp>

#include <QString>

namespace orrindel {

// An entry's modification-date cell: "—" without a date, otherwise the
// user's locale's short date and short time, in local time.
QString modifiedText(const FileEntry& entry);

}  // namespace orrindel
