#pragma once

#include <VaultCore/BootClock.hpp>

namespace orrindel {

// Where the auto-lock reads the time. Idle time must count suspend and ignore
// wall-clock changes, so every backend answers on BootClock's time line.
class IdleClock {
public:
    virtual ~IdleClock() = default;
    virtual BootClock::time_point now() const = 0;
};

// The machine's suspend-counting monotonic clock.
class BootIdleClock final : public IdleClock {
public:
    BootClock::time_point now() const override { return BootClock::now(); }
};

}  // namespace orrindel
