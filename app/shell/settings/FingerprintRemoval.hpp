#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orrindel {

class AppModel;

// Turns fingerprint unlock off for every place that offers it: the stored
// master key is deleted off the GUI thread and the flag cleared once it is
// gone ("not found" included). done gets nothing on success, else the text to
// show ("Couldn't remove fingerprint unlock (<error>)."), with the flag still
// set; it does not run when context is gone.
void removeFingerprintUnlock(AppModel& app, QObject* context, std::function<void(std::optional<QString>)> done);

// The texts shown when the stored key could not be removed or stored.
QString fingerprintRemovalFailureText(const QString& error);
QString fingerprintEnrolFailureText(const QString& error);

}  // namespace orrindel
