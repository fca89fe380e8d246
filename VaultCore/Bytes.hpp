#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orrindel {

// Ordinary (non-secret) byte strings: plain texts, sealed texts, nonces, salts.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace orrindel
