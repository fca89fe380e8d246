#pragma once

#include <file-transfer/TransferJob.hpp>

#include <chrono>
#include <cstdint>
#include <optional>

namespace orrindel {

// The shortest time between two publications of a running job's progress.
inline constexpr std::chrono::milliseconds progressPublishInterval{200};

// How often a running job that receives nothing is looked at again.
inline constexpr std::chrono::seconds stallCheckInterval{1};

// How long a job may go without a byte, beyond the time its last chunk takes
// at the shown rate, before the rate it shows is 0.
inline constexpr std::chrono::seconds stallAfter{3};

// Counts `bytes` more into the sample. When progressPublishInterval or more
// has passed since the last publication, marks `now` as the new one and
// answers the rate to publish: the bytes per second of that stretch, blended
// as 0.4 of it plus 0.6 of `publishedRate` when that is above 0 (so the first
// publication of a run shows the plain rate). Answers nothing otherwise.
std::optional<double> countProgress(ProgressSample& sample, std::uint64_t bytes,
                                    std::chrono::steady_clock::time_point now, double publishedRate);

// The rate a job shows at `now` while nothing has come since the sample's
// last arrival, when that is below `publishedRate`: as long as the silence is
// no longer than the last chunk takes at the sample's flow rate, nothing
// changes; beyond that, at most the rate that chunk arriving now would make;
// and 0 once the silence has gone stallAfter past that time. Answers nothing
// when the published rate stands.
std::optional<double> idleRate(const ProgressSample& sample, std::chrono::steady_clock::time_point now,
                               double publishedRate);

}  // namespace orrindel
