/*
 * Builds the key sequences commands are bound to, and reads key events back in the same terms. One
 * group of functions joins a key with Ctrl or Ctrl+Shift; the other names the held modifiers for
 * pane commands and finds the Latin letter of a pressed key. Nothing is stored, so the order of
 * calls does not matter.
 */
#include <app/platform/Shortcuts.hpp>

#include <QChar>
#include <QKeyEvent>

#include <array>
#include <utility>

namespace orrindel {

QKeySequence commandShortcut(Qt::Key key, ShortcutScope scope) {
    const Qt::KeyboardModifiers modifiers =
        scope == ShortcutScope::application ? (Qt::ControlModifier | Qt::ShiftModifier) : Qt::ControlModifier;
    return QKeySequence(QKeyCombination(modifiers, key));
}

QKeySequence terminalCopyShortcut() {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C));
}

QKeySequence terminalPasteShortcut() {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V));
}

CommandModifiers paneCommandModifiers(Qt::KeyboardModifiers modifiers) {
    // Filled by position, in the struct's field order: Ctrl+Shift gives shift and command true,
    // control and option false.
    return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::MetaModifier),
            modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::ControlModifier)};
}

namespace {

// XKB keycodes (evdev codes + 8) of the letter keys, by their US letter.
constexpr std::array<std::pair<quint32, int>, 26> letterPlaces{{
    {24, Qt::Key_Q}, {25, Qt::Key_W}, {26, Qt::Key_E}, {27, Qt::Key_R}, {28, Qt::Key_T}, {29, Qt::Key_Y},
    {30, Qt::Key_U}, {31, Qt::Key_I}, {32, Qt::Key_O}, {33, Qt::Key_P}, {38, Qt::Key_A}, {39, Qt::Key_S},
    {40, Qt::Key_D}, {41, Qt::Key_F}, {42, Qt::Key_G}, {43, Qt::Key_H}, {44, Qt::Key_J}, {45, Qt::Key_K},
    {46, Qt::Key_L}, {52, Qt::Key_Z}, {53, Qt::Key_X}, {54, Qt::Key_C}, {55, Qt::Key_V}, {56, Qt::Key_B},
    {57, Qt::Key_N}, {58, Qt::Key_M},
}};

}  // namespace

int shortcutKey(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
    // Qt names the keys of other scripts by their (upper-case) character.
    const bool otherLetter = key > 0x7f && key <= 0x10ffff && QChar::isLetter(static_cast<char32_t>(key));
    // Arrow and function keys have Qt codes above 0x10ffff, so they return here unchanged.
    if (!otherLetter) return key;
    // Place 40 on a Cyrillic layout arrives as 0x412 and becomes Key_D; a letter at a place not
    // listed, such as Ö at 47, keeps its own key.
    for (const auto& [code, letter] : letterPlaces) {
        if (code == event.nativeScanCode()) return letter;
    }
    return key;
}

}  // namespace orrindel
