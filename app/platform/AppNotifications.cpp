#include <app/platform/AppNotifications.hpp>

namespace orrindel {

AppNotifications& AppNotifications::shared() {
    static AppNotifications* notifications = new AppNotifications;  // lives until the process ends
    return *notifications;
}

}  // namespace orrindel
