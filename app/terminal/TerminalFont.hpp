#pragma once

#include <QFont>

namespace orrindel {

class Preferences;

// The terminal font the user chose: the stored family at the stored size
// (13 points when none is stored or it is not positive), or the system's
// monospace font at that size when no family is stored or it is not
// installed.
QFont terminalFontFromDefaults(const Preferences& preferences);

}  // namespace orrindel
