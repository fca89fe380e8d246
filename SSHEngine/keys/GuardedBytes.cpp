#include <SSHEngine/keys/GuardedBytes.hpp>

#include <VaultCore/Fatal.hpp>
#include <VaultCore/detail/Sodium.hpp>

#include <sodium.h>

#include <string>

namespace orrindel::detail {

void* allocateGuarded(std::size_t count) {
    ensureSodiumReady();
    void* memory = sodium_malloc(count);
    if (memory == nullptr) {
        fatalError("sodium_malloc(" + std::to_string(count) + ") failed");
    }
    return memory;
}

void releaseGuarded(void* memory) noexcept {
    // sodium_free wipes the whole block before unmapping it.
    sodium_free(memory);
}

}  // namespace orrindel::detail
