#pragma once

#include <cstddef>
#include <functional>

namespace orrindel::detail {

// Folds one more value into a hash, order-sensitively.
template <class T>
std::size_t hashCombine(std::size_t seed, const T& value) noexcept {
    return seed ^ (std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace orrindel::detail
