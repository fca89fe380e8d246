#pragma once

#include <QString>

namespace orrindel {

class LabeledField;
class RevealableSecureField;
class ThemeManager;

// The labelled passphrase entry of both exchange sheets: the label over a
// masked field whose placeholder is the label too, on the rounded field box.
// Return in it runs nothing of its own.
struct PassphraseField {
    LabeledField* row;
    RevealableSecureField* input;
};
PassphraseField passphraseField(const QString& label, ThemeManager& theme);

// Empties the entry and overwrites what held the text, its undo history too.
void clearPassphrase(RevealableSecureField& input);

}  // namespace orrindel
