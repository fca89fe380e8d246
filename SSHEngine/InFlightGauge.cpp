/*
 * Turns round-trip samples and delivery counts into a target for the bytes in flight. The shortest
 * sample sets both how long a span must last and how its rate becomes bytes; each finished span
 * can only raise the target.
 */
#include <SSHEngine/InFlightGauge.hpp>

#include <algorithm>

namespace orrindel {

std::size_t inFlightBytesFor(std::chrono::nanoseconds roundTrip, double bytesPerSecond, std::size_t floor,
                             std::size_t ceiling) noexcept
{
    const double seconds = std::chrono::duration<double>(roundTrip).count();
    // A 50 ms round trip at 10,000,000 bytes per second gives 4 * 0.05 * 10,000,000 = 2,000,000
    // bytes.
    const double wanted = 4 * seconds * bytesPerSecond;
    // Written as a negation so that NaN also ends at the floor and never reaches the integer cast
    // below.
    if (!(wanted > static_cast<double>(floor))) return floor;
    if (wanted >= static_cast<double>(ceiling)) return std::max(floor, ceiling);
    return static_cast<std::size_t>(wanted);
}

InFlightGauge::InFlightGauge(std::size_t floor, std::size_t ceiling) noexcept
    : floor_(floor), ceiling_(std::max(floor, ceiling)), target_(floor)
{
}

void InFlightGauge::roundTrip(Clock::duration sample) noexcept
{
    if (sample > Clock::duration::zero()) shortestRoundTrip_ = std::min(shortestRoundTrip_, sample);
}

void InFlightGauge::delivered(std::size_t bytes, Clock::time_point now) noexcept
{
    // A span counts what arrives after its start.
    if (spanStart_ == Clock::time_point{}) {
        spanStart_ = now;
        return;
    }
    spanBytes_ += bytes;
    if (shortestRoundTrip_ == Clock::duration::max()) return;
    const Clock::duration span = now - spanStart_;
    // A 3 ms round trip waits for 10 ms, a 50 ms one for 100 ms; until then the bytes keep adding
    // up.
    if (span < std::max<Clock::duration>(2 * shortestRoundTrip_, kShortestSpan)) return;
    const double rate = static_cast<double>(spanBytes_) / std::chrono::duration<double>(span).count();
    target_ = std::max(target_, inFlightBytesFor(shortestRoundTrip_, rate, floor_, ceiling_));
    spanStart_ = now;
    spanBytes_ = 0;
}

}  // namespace orrindel
