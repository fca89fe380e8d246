#pragma once

#include <cstddef>

namespace orrindel {

// Back-pressure marks for bytes waiting on a slow consumer: above highWater
// a channel's data stays with libssh (its window stops growing, so the
// sender stalls); reading resumes at lowWater. Nothing is ever dropped.
struct FlowLimits {
    std::size_t highWater;
    std::size_t lowWater;
};

// A terminal reads far less than this between two screen updates.
inline constexpr FlowLimits kShellOutputLimits{4u << 20, 1u << 20};

}  // namespace orrindel
