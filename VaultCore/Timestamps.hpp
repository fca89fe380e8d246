#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orrindel {

// "2024-05-01T09:30:00.123Z": UTC with milliseconds, the vault's row stamps.
std::string vaultTimestampText(std::chrono::system_clock::time_point time);

// "2024-05-01T09:30:00Z": ISO 8601 internet date-time, UTC, whole seconds.
std::string iso8601Text(std::chrono::system_clock::time_point time);

// Reads an ISO 8601 internet date-time: "yyyy-MM-ddTHH:mm:ss", optional
// fractional seconds, then "Z" or a "+HH:MM"/"-HH:MM" offset. Anything else,
// including impossible dates, answers nothing.
std::optional<std::chrono::system_clock::time_point> parseIso8601(std::string_view text);

}  // namespace orrindel
