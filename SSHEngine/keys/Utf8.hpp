#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes) noexcept;

// Each maximal invalid subpart becomes U+FFFD, as Unicode recommends; valid
// text comes back unchanged.
std::string decodeUtf8Lossy(std::string_view bytes);

// Length of the Unicode line break starting at text[at] (LF, VT, FF, CR, NEL,
// LS, PS), or zero. CR LF counts as CR followed by LF.
std::size_t lineBreakLength(std::string_view text, std::size_t at) noexcept;

// Without tabs and Unicode space separators at either end.
std::string_view trimHorizontalSpace(std::string_view text) noexcept;

// Without horizontal space and line breaks at either end.
std::string_view trimWhitespace(std::string_view text) noexcept;

// The text split at every line break, each piece without horizontal space at
// either end; pieces left empty are dropped.
std::vector<std::string_view> nonEmptyTrimmedLines(std::string_view text);

}  // namespace orrindel
