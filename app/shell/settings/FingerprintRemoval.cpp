/*
 * Builds the failure texts for fingerprint unlock and wraps the model's removal call so that its
 * raw error reaches the caller as a finished sentence.
 */
#include <app/shell/settings/FingerprintRemoval.hpp>

#include <app/shell/AppModel.hpp>

namespace orrindel {

QString fingerprintRemovalFailureText(const QString& error) {
    return QStringLiteral("Couldn't remove fingerprint unlock (%1).").arg(error);
}

QString fingerprintEnrolFailureText(const QString& error) {
    return QStringLiteral("Couldn't enable fingerprint unlock (%1).").arg(error);
}

void removeFingerprintUnlock(AppModel& app, QObject* context, std::function<void(std::optional<QString>)> done) {
    app.removeBiometrics(context, [done = std::move(done)](std::optional<QString> failure) {
        // An empty done is allowed: the removal still runs and its outcome is dropped.
        if (!done) return;
        done(failure ? std::optional<QString>(fingerprintRemovalFailureText(*failure)) : std::nullopt);
    });
}

}  // namespace orrindel
