/*
 * Overwrites memory with zeros through libsodium, whose sodium_memzero is not optimised away.
 */
#include <vault-format/detail/SecretJson.hpp>

#include <sodium.h>

namespace orrindel::detail {

void wipeMemory(void* memory, std::size_t count) noexcept {
    if (memory != nullptr && count != 0) sodium_memzero(memory, count);
}

}  // namespace orrindel::detail
