#pragma once

#include <QObject>

namespace orrindel {

// The process-wide notices that settings readers listen for. A changed
// setting is written first and only then announced here.
class AppNotifications final : public QObject {
    Q_OBJECT
public:
    static AppNotifications& shared();

signals:
    void themeChanged();
    void terminalPrefsChanged();
};

}  // namespace orrindel
