#pragma once

#include <optional>
#include <string>

namespace orrindel {

// The application's short version ("1.2") as the about box shows it; nothing
// when the build declares none (the about box then shows its fallback).
std::optional<std::string> appShortVersion();

}  // namespace orrindel
