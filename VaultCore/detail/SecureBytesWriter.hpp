#pragma once

#include <VaultCore/SecureBytes.hpp>

#include <cstdint>

namespace orrindel {

// Lets the module's own producers of key material (derivation, opening a
// sealed key, drawing a key) write straight into guarded memory, so the
// secret never passes through an ordinary buffer. Not for use outside
// VaultCore: everywhere else a SecureBytes is immutable.
class SecureBytesWriter final {
public:
    static std::uint8_t* data(SecureBytes& buffer) noexcept { return buffer.mutablePtr(); }
};

}  // namespace orrindel
