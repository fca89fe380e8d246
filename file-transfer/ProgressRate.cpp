/*
 * Turns byte counts into a smoothed rate and lowers it once data stops arriving. countProgress
 * updates the caller's sample, which idleRate only reads; an empty result leaves the published
 * rate standing.
 */
#include <file-transfer/ProgressRate.hpp>

namespace orrindel {

std::optional<double> countProgress(ProgressSample& sample, std::uint64_t bytes,
                                    std::chrono::steady_clock::time_point now, double publishedRate)
{
    sample.bytes += bytes;
    if (bytes > 0) {
        sample.lastArrival = now;
        sample.lastChunkBytes = bytes;
    }
    const std::chrono::duration<double> elapsed = now - sample.lastFlush;
    if (elapsed < progressPublishInterval)
        return std::nullopt;
    double rate = static_cast<double>(sample.bytes - sample.lastFlushBytes) / elapsed.count();
    // Smoothing damps jumps: 100 measured after 200 published gives 40 + 120 = 160.
    if (publishedRate > 0)
        rate = 0.4 * rate + 0.6 * publishedRate;
    sample.lastFlush = now;
    sample.lastFlushBytes = sample.bytes;
    sample.flowRate = rate;
    return rate;
}

std::optional<double> idleRate(const ProgressSample& sample, std::chrono::steady_clock::time_point now,
                               double publishedRate)
{
    // Also keeps the division by flowRate below away from zero.
    if (!(publishedRate > 0) || !(sample.flowRate > 0))
        return std::nullopt;
    const std::chrono::duration<double> silence = now - sample.lastArrival;
    const double chunk = static_cast<double>(sample.lastChunkBytes);
    // A 1000-byte chunk at 500 bytes per second excuses 2 seconds of silence; after 4, unless
    // stalled, the bound is 250.
    const std::chrono::duration<double> chunkTime(chunk / sample.flowRate);
    if (silence >= chunkTime + stallAfter)
        return 0.0;
    if (silence <= chunkTime)
        return std::nullopt;
    const double bound = chunk / silence.count();
    if (bound >= publishedRate)
        return std::nullopt;
    return bound;
}

}  // namespace orrindel
