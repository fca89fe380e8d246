#pragma once

// What the benchmarks share: rounds of our side and of the reference
// interleaved, the reference going first in every other round, so that
// neither side always meets the warmer caches or the busier moment of a
// shared machine; medians rather than best rounds; and the one summary line
// each comparison ends with.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace orrindel::bench {

inline double median(std::vector<double> values)
{
    if (values.empty()) throw std::invalid_argument("median of nothing");
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The smallest value that at least `fraction` of the values do not exceed.
inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) throw std::invalid_argument("percentile of nothing");
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Runs `rounds` rounds of `ours(round)` and `reference(round)`: ours first in
// even rounds, the reference first in odd ones.
template <class Ours, class Reference>
void interleave(int rounds, Ours&& ours, Reference&& reference)
{
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            ours(round);
            reference(round);
        } else {
            reference(round);
            ours(round);
        }
    }
}

enum class Better { higher, lower };

// `ratio NAME ours=… reference=… unit=… ratio=… better=…`
inline void printRatio(const std::string& name, double ours, double reference, const std::string& unit, Better better,
                       int decimals = 1)
{
    std::printf("ratio %s ours=%.*f reference=%.*f unit=%s ratio=%.2f better=%s\n", name.c_str(), decimals, ours,
                decimals, reference, unit.c_str(), ours / reference, better == Better::higher ? "higher" : "lower");
    std::fflush(stdout);
}

}  // namespace orrindel::bench
