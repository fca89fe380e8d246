#include <VaultCore/IdleTimeout.hpp>

namespace orrindel {

bool IdleTimeout::isExpired(BootClock::time_point now) const {
    if (!interval) return false;
    const Seconds elapsed = now - lastActivity;
    return elapsed >= *interval;
}

std::optional<IdleTimeout::Seconds> IdleTimeout::remaining(BootClock::time_point now) const {
    if (!interval) return std::nullopt;
    const Seconds left = *interval - Seconds(now - lastActivity);
    // Written so that a NaN interval also ends at zero.
    return left.count() >= 0 ? left : Seconds(0);
}

}  // namespace orrindel
