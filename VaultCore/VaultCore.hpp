/*
 * Gives the module's version as one compile-time constant shared by its includers.
 */
#pragma once

#include <string_view>

namespace orrindel::VaultCore {

inline constexpr std::string_view version = "0.0.0-m0";

}  // namespace orrindel::VaultCore
