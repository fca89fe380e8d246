#pragma once

#include <QString>

namespace orrindel {

// Replaces the clipboard's contents with text as plain text.
void copyPlainText(const QString& text);

// The same for secret text (a private key): the data is marked
// "x-kde-passwordManagerHint" = "secret", so clipboard managers and history
// tools that honour the mark do not keep it.
void copySecretText(const QString& text);

}  // namespace orrindel
