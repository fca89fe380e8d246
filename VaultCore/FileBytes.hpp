#pragma once

#include <VaultCore/Bytes.hpp>

#include <filesystem>

namespace orrindel {

// The whole contents of a file. Throws std::system_error naming the path.
Bytes readFileBytes(const std::filesystem::path& path);

}  // namespace orrindel
