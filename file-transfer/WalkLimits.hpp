#pragma once

#include <cstddef>

namespace orrindel {

// Bounds of every recursive walk over a provider's folders (deleting a folder
// with its content). No real tree comes near them: 256 levels is deeper than
// any, and no system call takes a path longer than PATH_MAX (4,096 bytes).
// A server whose listing keeps naming a folder inside itself meets them
// instead of making the walk run, and grow, without end.
inline constexpr std::size_t kMaxWalkDepth = 256;
inline constexpr std::size_t kMaxWalkPathLength = 4096;

// Whether a walk may enter the folder whose path is `pathLength` bytes long,
// `depth` levels below the folder it started from (depth 0). A walk that may
// not throws FileProviderError::nestedTooDeeply() before it asks anything of
// that folder.
constexpr bool walkMayEnter(std::size_t depth, std::size_t pathLength) noexcept
{
    return depth < kMaxWalkDepth && pathLength <= kMaxWalkPathLength;
}

}  // namespace orrindel
