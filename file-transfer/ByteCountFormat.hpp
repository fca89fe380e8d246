#pragma once

#include <cstdint>
#include <string>

namespace orrindel {

// A byte count for a person, in decimal units (1 KB = 1000 bytes), the way
// the transfer lines write sizes:
//   0 → "0 bytes"; 1 → "1 byte"; below 1000 → "512 bytes";
//   KB whole ("2 KB"); MB with one decimal ("1.2 MB"); GB, TB, PB and EB with
//   two ("1.23 GB"); trailing zeros dropped ("1 MB"); halves rounded up; a
//   figure that rounds to 1000 of a unit is written in the next ("1 MB").
// Counts above the largest signed 64-bit value are written as that value.
//
// The binary count style counts 1024 bytes to the KB (1024 KB to the MB, …)
// with the same wording: below 1024 → "1023 bytes", 1024 → "1 KB", and a
// figure that rounds to 1024 of a unit is written in the next.
enum class CountStyle { decimal, binary };
std::string formatByteCount(std::uint64_t count, CountStyle style = CountStyle::decimal);

}  // namespace orrindel
