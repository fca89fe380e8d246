/*
 * Prints a message that need not be null-terminated, flushes stderr, then aborts the process.
 */
#include <VaultCore/Fatal.hpp>

#include <cstdio>
#include <cstdlib>

namespace orrindel {

void fatalError(std::string_view message) {
    std::fprintf(stderr, "Fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace orrindel
