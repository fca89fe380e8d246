#pragma once

#include <QStringList>

namespace orrindel {

// The installed fixed-pitch font families, by family name only, each once,
// sorted by plain code-unit comparison (case-sensitive, not locale-aware).
// Scans anew on every call, so fonts installed meanwhile appear. GUI thread
// only.
QStringList monospacedFontFamilies();

// Qt names a family that several foundries offer "Family [Foundry]", once per
// foundry; the list shows the family's own name, once, sorted as above.
QStringList familyNamesOnly(const QStringList& qtFamilies);

}  // namespace orrindel
