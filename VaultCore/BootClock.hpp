#pragma once

#include <chrono>

namespace orrindel {

// Time since boot, suspend included, never going back: what idle time is
// measured on, so a sleeping laptop still locks and a changed wall clock
// changes nothing.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

}  // namespace orrindel
