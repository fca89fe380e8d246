/*
 * Builds a masked passphrase field inside its labelled row, and resets one by emptying it and
 * masking it again, so that the next entry starts hidden.
 */
#include <app/exchange/PassphraseField.hpp>

#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemedWidgets.hpp>

namespace orrindel {

PassphraseField passphraseField(const QString& label, ThemeManager& theme) {
    auto* input = new RevealableSecureField(label, theme);
    return {new LabeledField(label, input, theme), input};
}

void clearPassphrase(RevealableSecureField& input) {
    input.clear();
    input.setRevealed(false);
}

}  // namespace orrindel
