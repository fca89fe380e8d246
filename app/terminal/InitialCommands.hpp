#pragma once

#include <VaultCore/Bytes.hpp>

#include <string_view>
#include <vector>

namespace orrindel {

// What a terminal types for a host's initial commands after each connect:
// the stored text split at every line break (LF, VT, FF, CR, CR LF as one,
// NEL, LS, PS), each line without spaces and tabs at either end, an empty
// line skipped, each remaining line as one block ending in one carriage
// return.
std::vector<Bytes> typedInitialCommands(std::string_view commands);

}  // namespace orrindel
