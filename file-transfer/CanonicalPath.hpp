#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orrindel {

// realpath(3): the path with every link, "." and ".." resolved; nothing when
// some component does not exist or can't be examined.
std::optional<std::string> realPath(const std::string& path);

// The real path of `path` (every symbolic link followed, "." and ".."
// resolved). A path that does not exist yet is judged by its nearest existing
// ancestor: that ancestor's real path followed by the remaining names of the
// lexically standardised path. A relative path counts from "/".
std::string canonicalPath(std::string_view path);

// Whether the canonical path `path` lies inside the real root folder `root`:
// equal to it or below it; a root of "/" holds every absolute path.
bool isInsideRoot(std::string_view root, std::string_view path);

}  // namespace orrindel
