#pragma once

#include <file-transfer/FileProvider.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orrindel {

// The free bytes of each destination folder, asked once per run of a
// transfer queue. Folders are told apart by provider object as well as by
// path: the same path on two servers is two folders.
class FreeSpaceCache {
public:
    // What the provider answered when it had no figure; a check against it
    // always passes.
    static constexpr std::uint64_t noFigure = std::numeric_limits<std::uint64_t>::max();

    // The remembered figure, or nothing when the folder was not asked yet.
    std::optional<std::uint64_t> find(const std::shared_ptr<FileProvider>& provider, const std::string& folder) const;
    void remember(const std::shared_ptr<FileProvider>& provider, const std::string& folder,
                  std::optional<std::uint64_t> freeBytes);
    // Takes `bytes` off a remembered figure (not below 0) once a job has
    // written them there.
    void lower(const std::shared_ptr<FileProvider>& provider, const std::string& folder, std::uint64_t bytes);
    void clear();

private:
    // The provider is held until the cache is cleared, so that its address
    // can't be taken by another provider meanwhile.
    using Key = std::pair<std::shared_ptr<FileProvider>, std::string>;
    std::map<Key, std::uint64_t> figures_;
};

}  // namespace orrindel
