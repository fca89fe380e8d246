/*
 * Puts text on the system clipboard through one shared helper, which tags the data with a
 * password-manager hint when the text is secret.
 */
#include <app/platform/Clipboard.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace orrindel {

namespace {

constexpr const char* secretHintFormat = "x-kde-passwordManagerHint";

void copy(const QString& text, bool secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    auto* data = new QMimeData;
    data->setText(text);
    // The hint travels beside the text in the same data, so an ordinary paste still works.
    if (secret) data->setData(QString::fromLatin1(secretHintFormat), QByteArrayLiteral("secret"));
    clipboard->clear();
    clipboard->setMimeData(data);
}

}  // namespace

void copyPlainText(const QString& text) { copy(text, false); }

void copySecretText(const QString& text) { copy(text, true); }

}  // namespace orrindel
