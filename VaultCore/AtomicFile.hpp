#pragma once

#include <VaultCore/Bytes.hpp>

#include <filesystem>

namespace orrindel {

// Replaces path with contents in one step: a reader sees the old complete file
// or the new complete file, never a mixture. The new file is readable by its
// owner only (0600) and is on disk, folder entry included, when this returns.
// Throws std::system_error; on failure the temporary file is removed and path
// is untouched.
void writePrivateFileAtomically(const std::filesystem::path& path, ByteView contents);

}  // namespace orrindel
