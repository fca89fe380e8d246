#pragma once

#include <VaultCore/IdleTimeout.hpp>

#include <optional>

// How the time left before the idle lock is published: the exact seconds
// while a minute or less is left, otherwise only when the whole minutes
// change, so a status bar showing minutes is not redrawn every second.
namespace orrindel::AutoLockCountdown {

inline constexpr int lastExactSeconds = 60;

// The time left as whole seconds, halves rounded up; nothing without an
// interval.
std::optional<int> wholeSeconds(std::optional<IdleTimeout::Seconds> remaining);

// Whether next replaces the published value current: when one of them is
// absent and the other not, or when they fall into different buckets (each
// second up to a minute, whole minutes above).
bool shouldPublish(std::optional<int> current, std::optional<int> next);

}  // namespace orrindel::AutoLockCountdown
