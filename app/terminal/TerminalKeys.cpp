/*
 * Maps Qt key codes to terminal bytes by pure lookup, without state.
 */
#include <app/terminal/TerminalKeys.hpp>

#include <Qt>

namespace orrindel {

std::optional<char> controlCharacterFor(int key) {
    // The low five bits turn 'C' (0x43) into 0x03 and Space (0x20) into NUL.
    if ((key >= '@' && key <= '~') || key == ' ') return static_cast<char>(key & 0x1f);
    if (key == '2') return '\0';
    // '3' gives 0x1b, and '7' gives 0x1b + 4 = 0x1f.
    if (key >= '3' && key <= '7') return static_cast<char>(0x1b + (key - '3'));
    if (key == '8') return '\x7f';
    if (key == '/') return '\x1f';
    return std::nullopt;
}

std::string_view heldEditingKeyBytes(int key, bool ctrl) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Backspace: return ctrl ? "\x08" : "\x7f";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Tab: return "\t";
    // An empty view means the key is not handled here.
    default: return {};
    }
}

}  // namespace orrindel
