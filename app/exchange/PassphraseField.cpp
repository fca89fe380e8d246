#include <app/exchange/PassphraseField.hpp>

#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QLineEdit>

namespace orrindel {

PassphraseField passphraseField(const QString& label, ThemeManager& theme) {
    auto* input = new RevealableSecureField(label, theme);
    return {new LabeledField(label, input, theme), input};
}

void clearPassphrase(RevealableSecureField& input) {
    // setText, unlike clear(), also drops the undo history, which holds the
    // text typed.
    input.input()->setText(QString());
    input.setRevealed(false);
}

}  // namespace orrindel
