#pragma once

#include <VaultCore/Bytes.hpp>

#include <filesystem>
#include <functional>
#include <string_view>

namespace orrindel {

// Replaces path with contents in one step: a reader sees the old complete file
// or the new complete file, never a mixture. The new file is readable by its
// owner only (0600) and is on disk, folder entry included, when this returns.
// Throws std::system_error; on failure the temporary file is removed and path
// is untouched.
void writePrivateFileAtomically(const std::filesystem::path& path, ByteView contents);

// Removes what writes into folder left behind when their process ended
// before the rename (a kill, a crash): the hidden temporary files, named "."
// + the file's name + "." + six letters or digits, of the file names
// isTarget accepts; nothing else. Only safe where no such write can be
// running, in this process or another. Failures are ignored.
void removeUnfinishedWrites(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view name)>& isTarget) noexcept;

}  // namespace orrindel
