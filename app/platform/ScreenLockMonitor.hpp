#pragma once

#include <QObject>

namespace orrindel {

// Tells when the screen locks or a screensaver starts: moments after which
// an open vault must not stay open.
class ScreenLockMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ScreenLockMonitor() override = default;

signals:
    void screenLocked();
};

}  // namespace orrindel
