#pragma once

#include <QString>

namespace orrindel {

// A name as typed, without tabs and Unicode space separators at either end;
// line breaks, and everything between the ends, stay as they are. Vault,
// group and host names are all trimmed this way.
QString trimmedName(const QString& name);

}  // namespace orrindel
