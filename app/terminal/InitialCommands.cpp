/*
 * Turns command text into byte blocks, one per non-empty line and in the same order.
 */
#include <app/terminal/InitialCommands.hpp>

#include <SSHEngine/keys/Utf8.hpp>

namespace orrindel {

std::vector<Bytes> typedInitialCommands(std::string_view commands) {
    std::vector<Bytes> typed;
    for (const std::string_view line : nonEmptyTrimmedLines(commands)) {
        Bytes block(line.begin(), line.end());
        // The same byte heldEditingKeyBytes gives for Return.
        block.push_back('\r');
        typed.push_back(std::move(block));
    }
    return typed;
}

}  // namespace orrindel
