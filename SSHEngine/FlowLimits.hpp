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

// Shell output feeds a terminal, and a key's echo waits behind whatever is
// buffered: a quarter of a MiB is a few milliseconds of the terminal's work,
// yet far more than it takes between two screen updates.
inline constexpr FlowLimits kShellOutputLimits{256u << 10, 64u << 10};

}  // namespace orrindel
