#pragma once

#include <app/shell/AppModel.hpp>

namespace orrindel {

// The name under which the master key's second copy is kept in the secret store.
inline constexpr const char* masterKeyServiceName = "app.tamberlay.orrindel.masterkey";

// The platform layers of a Linux desktop session: the Secret Service, no
// fingerprint reader (every fingerprint control hides itself), the user's
// settings file, the suspend-counting clock, D-Bus screen-lock signals, the
// automatic backup and one worker thread.
AppModel::Services desktopServices();

}  // namespace orrindel
