/*
 * Turns the idle time left into whole seconds and decides, by bucket, when a new value replaces
 * the published one.
 */
#include <app/shell/AutoLockCountdown.hpp>

#include <cmath>

namespace orrindel::AutoLockCountdown {

namespace {

// Negation keeps exact seconds apart from whole minutes: 5 gives -5, 300 gives 5.
int bucket(int seconds) {
    return seconds <= lastExactSeconds ? -seconds : seconds / 60;
}

}  // namespace

std::optional<int> wholeSeconds(std::optional<IdleTimeout::Seconds> remaining) {
    if (!remaining) return std::nullopt;
    return static_cast<int>(std::lround(remaining->count()));
}

bool shouldPublish(std::optional<int> current, std::optional<int> next) {
    if (!current || !next) return current.has_value() != next.has_value();
    return bucket(*current) != bucket(*next);
}

}  // namespace orrindel::AutoLockCountdown
