#pragma once

#include <QStringList>

namespace orrindel {

// The installed fixed-pitch font families, sorted by plain code-unit
// comparison (case-sensitive, not locale-aware). Scans anew on every call, so
// fonts installed meanwhile appear. GUI thread only.
QStringList monospacedFontFamilies();

}  // namespace orrindel
