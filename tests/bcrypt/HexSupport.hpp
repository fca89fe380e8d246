/*
 * Turns hex text into bytes and back for tests, two digits to a byte with the high half first.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel::test {

inline std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    // Adding to i instead of subtracting from the size keeps empty text from wrapping around; a
    // last unpaired digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

inline std::string toHex(const auto& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

}  // namespace orrindel::test
