#pragma once

#include <cstdint>

namespace orrindel {

// Numbers the requests of one SFTP channel: 1 first, then upwards, wrapping
// after 4294967295 to 0. A number whose request is still in flight is
// skipped, so a wrapped counter never hands one reply to two waiters.
class SFTPRequestIDs {
public:
    explicit SFTPRequestIDs(std::uint32_t first = 1) noexcept : next_(first) {}

    template <class InFlight>
    std::uint32_t take(const InFlight& inFlight)
    {
        while (inFlight(next_)) ++next_;
        return next_++;
    }

private:
    std::uint32_t next_;
};

}  // namespace orrindel
