/*
 * Turns a byte count into text with integer arithmetic alone, so no floating-point error can shift
 * a rounding. formatByteCount takes the first unit whose rounded figure stays below the base, and
 * decimalText then places the decimal point.
 */
#include <file-transfer/ByteCountFormat.hpp>

#include <array>
#include <limits>

namespace orrindel {

namespace {

struct Unit {
    const char* name;
    unsigned fractionDigits;
};

constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

using Wide = unsigned __int128;

Wide powerOf(Wide base, unsigned exponent)
{
    Wide value = 1;
    while (exponent-- > 0)
        value *= base;
    return value;
}

// `scaled` / 10^digits as a decimal, trailing fraction zeros dropped.
std::string decimalText(std::uint64_t scaled, unsigned digits)
{
    const auto divisor = static_cast<std::uint64_t>(powerOf(10, digits));
    std::string text = std::to_string(scaled / divisor);
    std::string fraction = digits == 0 ? std::string() : std::to_string(scaled % divisor);
    // Restores the zeros that to_string drops: 105 with two digits splits into 1 and "5", which
    // must become "05" to give 1.05.
    fraction.insert(0, digits - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return text;
}

}  // namespace

std::string formatByteCount(std::uint64_t count, CountStyle style)
{
    const unsigned base = style == CountStyle::binary ? 1024 : 1000;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (count > largest)
        count = largest;
    if (count == 1)
        return "1 byte";
    if (count < base)
        return std::to_string(count) + " bytes";  // zero too

    for (std::size_t index = 0; index < units.size(); ++index) {
        const Unit& unit = units[index];
        const Wide size = powerOf(base, static_cast<unsigned>(index + 1));
        const Wide scale = powerOf(10, unit.fractionDigits);
        // Adding half a unit rounds halves up: 1250000 in MB is (12500000 + 500000) / 1000000 = 13
        // tenths, "1.3 MB". The product can exceed 64 bits, hence the wide type.
        const Wide rounded = (Wide(count) * scale + size / 2) / size;
        if (rounded < base * scale || index + 1 == units.size())
            return decimalText(static_cast<std::uint64_t>(rounded), unit.fractionDigits) + " " + unit.name;
    }
    return {};  // not reached: the last unit always answers
}

}  // namespace orrindel
