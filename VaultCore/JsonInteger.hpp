#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace orrindel {

// A JSON number that holds a signed 64-bit integer exactly: an integer, or a
// whole float such as 3.0. Never a fraction cut short, never an unsigned
// value past the signed range wrapped around. Works for any nlohmann json
// instantiation (the exchange format reads with a wiping allocator).
template <class Json>
std::optional<std::int64_t> exactInt64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.template get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        return std::nullopt;
    }
    if (value.is_number_integer()) return value.template get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.template get<double>();
        // -2^63 is the smallest signed value; 2^63 is already out of range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

}  // namespace orrindel
