#pragma once

#include <array>
#include <cstdint>

namespace orrindel {

// Blowfish's published initial subkeys and S-boxes. Constant data, so every
// thread sees the same tables without any one-time initialisation.
extern const std::array<std::uint32_t, 18> blowfishInitialP;
extern const std::array<std::array<std::uint32_t, 256>, 4> blowfishInitialS;

}  // namespace orrindel
