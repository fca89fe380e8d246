/*
 * Wraps the version macro set at build time, mapping empty to nullopt.
 */
#include <app/platform/AppVersion.hpp>

namespace orrindel {

std::optional<std::string> appShortVersion() {
    constexpr const char* version = ORRINDEL_VERSION;
    if (*version == '\0') return std::nullopt;
    return std::string(version);
}

}  // namespace orrindel
