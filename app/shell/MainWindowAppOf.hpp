#pragma once

#include <app/main-window/MainWindowApp.hpp>

namespace orrindel {

class AppModel;
class ThemeManager;

// The parts of the vault model a main window works with; app and theme
// outlive every window made with them.
MainWindowApp mainWindowAppOf(AppModel& app, ThemeManager& theme);

}  // namespace orrindel
