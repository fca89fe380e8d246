#pragma once

#include <optional>
#include <string_view>

namespace orrindel {

// The control character that Ctrl with the character key `key` (a Qt key
// code: the character, capital for letters) sends, as X's keyboard
// translation makes it: NUL for Space, 2, ` and @, ^A … ^Z for the letters,
// ESC … ^_ for [ \ ] ^ _ and 3 … 7, DEL for 8, ^_ for /. None for a key that
// Ctrl leaves as it is.
std::optional<char> controlCharacterFor(int key);

// What Return, Enter, Backspace, Escape and Tab send while Ctrl or Shift is
// held: the same bytes as without them, except Ctrl+Backspace (^H). Empty
// for every other key.
std::string_view heldEditingKeyBytes(int key, bool ctrl);

}  // namespace orrindel
