#pragma once

#include <cstddef>

namespace orrindel {

// Overwrites `bytes` of the calling thread's stack just below the caller's
// frame, where the functions it called kept their locals, and clears the
// vector registers, which the copies of those functions passed through (and
// which are saved to the stack later on, at a symbol's first call or a
// signal). Call it right after work that handled a secret in the clear in
// code that does not wipe its own locals (parsing in libssh and libcrypto),
// so that no copy stays behind on a stack a core would hold, a dead
// thread's included.
void wipeStackBelow(std::size_t bytes = 64 * 1024) noexcept;

}  // namespace orrindel
