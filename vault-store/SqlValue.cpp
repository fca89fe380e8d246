/*
 * Overwrites the text a value holds before letting it go.
 */
#include <vault-store/SqlValue.hpp>

#include <sodium.h>

namespace orrindel {

void SqlValue::wipe() noexcept {
    if (auto* text = std::get_if<std::string>(&storage_)) {
        // Clears the whole capacity, since bytes past size() can outlive a shortened or moved-out
        // string.
        sodium_memzero(text->data(), text->capacity());
        text->clear();
    }
}

}  // namespace orrindel
