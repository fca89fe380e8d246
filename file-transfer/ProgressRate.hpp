#pragma once

#include <file-transfer/TransferJob.hpp>

#include <chrono>
#include <cstdint>
#include <optional>

namespace orrindel {

// The shortest time between two publications of a running job's progress.
inline constexpr std::chrono::milliseconds progressPublishInterval{200};

// Counts `bytes` more into the sample. When progressPublishInterval or more
// has passed since the last publication, marks `now` as the new one and
// answers the rate to publish: the bytes per second of that stretch, blended
// as 0.4 of it plus 0.6 of `publishedRate` when that is above 0 (so the first
// publication of a run shows the plain rate). Answers nothing otherwise.
std::optional<double> countProgress(ProgressSample& sample, std::uint64_t bytes,
                                    std::chrono::steady_clock::time_point now, double publishedRate);

}  // namespace orrindel
