#pragma once

#include <string>
#include <string_view>

namespace orrindel {

// `bytes` as UTF-8 text with every invalid sequence replaced by U+FFFD; the
// whole-file text reads of both providers decode through here.
std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace orrindel
