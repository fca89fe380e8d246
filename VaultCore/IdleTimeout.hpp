#pragma once

#include <VaultCore/BootClock.hpp>

#include <chrono>
#include <optional>

namespace orrindel {

// The auto-lock rule: how long the user may be idle, and when they last were
// active. Time points come from BootClock so suspend counts as idle time and
// wall-clock changes do not matter.
struct IdleTimeout {
    using Seconds = std::chrono::duration<double>;

    std::optional<Seconds> interval;  // absent: never lock
    BootClock::time_point lastActivity;

    void recordActivity(BootClock::time_point now) { lastActivity = now; }

    // Reaching the interval counts as expired.
    bool isExpired(BootClock::time_point now) const;

    // Time left, never negative; nothing when there is no interval.
    std::optional<Seconds> remaining(BootClock::time_point now) const;

    bool operator==(const IdleTimeout&) const = default;
};

}  // namespace orrindel
