#pragma once

#include <QObject>

namespace orrindel {

// Turns SIGTERM and SIGINT into an orderly quit of the Qt event loop, so the
// vault and the settings are closed as on a normal quit. One per process.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();
};

}  // namespace orrindel
