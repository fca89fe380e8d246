#include <file-transfer/ProgressRate.hpp>

namespace orrindel {

std::optional<double> countProgress(ProgressSample& sample, std::uint64_t bytes,
                                    std::chrono::steady_clock::time_point now, double publishedRate)
{
    sample.bytes += bytes;
    const std::chrono::duration<double> elapsed = now - sample.lastFlush;
    if (elapsed < progressPublishInterval)
        return std::nullopt;
    double rate = static_cast<double>(sample.bytes - sample.lastFlushBytes) / elapsed.count();
    if (publishedRate > 0)
        rate = 0.4 * rate + 0.6 * publishedRate;
    sample.lastFlush = now;
    sample.lastFlushBytes = sample.bytes;
    return rate;
}

}  // namespace orrindel
