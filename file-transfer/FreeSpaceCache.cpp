/*
 * Keeps one figure per provider and folder; noFigure marks a folder that was asked without an
 * answer, so find() tells it from one never asked.
 */
#include <file-transfer/FreeSpaceCache.hpp>

namespace orrindel {

std::optional<std::uint64_t> FreeSpaceCache::find(const std::shared_ptr<FileProvider>& provider,
                                                  const std::string& folder) const
{
    const auto found = figures_.find(Key(provider, folder));
    if (found == figures_.end())
        return std::nullopt;
    return found->second;
}

void FreeSpaceCache::remember(const std::shared_ptr<FileProvider>& provider, const std::string& folder,
                              std::optional<std::uint64_t> freeBytes)
{
    figures_[Key(provider, folder)] = freeBytes.value_or(noFigure);
}

void FreeSpaceCache::lower(const std::shared_ptr<FileProvider>& provider, const std::string& folder,
                           std::uint64_t bytes)
{
    const auto found = figures_.find(Key(provider, folder));
    // Subtracting from the noFigure marker would make it pass for a real amount.
    if (found == figures_.end() || found->second == noFigure)
        return;
    // Compared first because the subtraction is unsigned: 100 less 150 gives 0 instead of
    // wrapping.
    found->second = bytes > found->second ? 0 : found->second - bytes;
}

void FreeSpaceCache::clear() { figures_.clear(); }

}  // namespace orrindel
