#pragma once

#include <VaultCore/Bytes.hpp>

#include <cstddef>
#include <filesystem>

namespace orrindel {

// The whole contents of a file. Throws std::system_error naming the path.
Bytes readFileBytes(const std::filesystem::path& path);

// The whole contents of the regular file at path, at most maxBytes of them.
// Anything else (a FIFO, a device, a folder) is refused before a byte is
// read, without waiting for a writer, with EINVAL; a file larger than
// maxBytes — by its size, or by what it yields while being read — with
// EFBIG. Throws std::system_error naming the path.
Bytes readFileCapped(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace orrindel
