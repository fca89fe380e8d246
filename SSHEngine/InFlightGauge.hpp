#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orrindel {

// The bytes worth keeping in flight on a path: four times what it carries
// in one round trip at `bytesPerSecond`, within [floor, ceiling]. Twice would
// cover the round trip with room to spare; twice again because a reply waits
// behind the flow's own bytes as well as the round trip, so that a flow whose
// bytes in flight held its rate down still finds at least twice the rate at
// the next measure, until the path or the consumer sets the pace. On
// loopback (a round trip of well under a millisecond) it answers the floor.
std::size_t inFlightBytesFor(std::chrono::nanoseconds roundTrip, double bytesPerSecond, std::size_t floor,
                             std::size_t ceiling) noexcept;

// Sizes one flow's bytes in flight from what the flow itself sees: the
// shortest round trip sampled (queueing behind the flow's own bytes only
// lengthens a sample) and the rate of the bytes delivered over the last
// span of at least two round trips (and kShortestSpan), so a burst that one
// round trip brings in is not taken for the rate. Until the first round
// trip is sampled it answers the floor; it never shrinks (a pause of the
// consumer is no reason to slow down after it). Not thread-safe: one owner
// feeds it.
class InFlightGauge {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kShortestSpan{10};

    InFlightGauge(std::size_t floor, std::size_t ceiling) noexcept;

    void roundTrip(Clock::duration sample) noexcept;
    void delivered(std::size_t bytes, Clock::time_point now) noexcept;

    // The bytes to keep in flight now.
    std::size_t target() const noexcept { return target_; }
    std::size_t floor() const noexcept { return floor_; }
    // The shortest round trip sampled; Clock::duration::max() before any.
    Clock::duration shortestRoundTrip() const noexcept { return shortestRoundTrip_; }

private:
    std::size_t floor_;
    std::size_t ceiling_;
    std::size_t target_;
    Clock::duration shortestRoundTrip_ = Clock::duration::max();
    Clock::time_point spanStart_{};
    std::uint64_t spanBytes_ = 0;
};

}  // namespace orrindel
