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

// The most a forwarded channel's tuned receive window grants its peer
// (SSHChannel::tuneReceiveWindow): 16 MiB in flight carries 160 MB/s over a
// 100 ms round trip. When the local side stalls, what the window let through
// waits in memory, so it is also what one stalled forward may hold.
inline constexpr std::size_t kForwardWindowCeiling = 16u << 20;

}  // namespace orrindel
