#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orrindel {

// One directory entry as a provider's listing reports it. Lists identify an
// entry by `path`; equality compares every field.
struct FileEntry {
    std::string name;
    std::string path;
    // A symbolic link is never followed here: a link to a folder is a link,
    // not a folder.
    bool isDirectory = false;
    bool isSymlink = false;
    std::uint64_t size = 0;
    std::optional<std::chrono::system_clock::time_point> modified;
    // mode & 07777, absent when the mode could not be read.
    std::optional<std::uint16_t> posixPermissions;

    bool operator==(const FileEntry&) const = default;
};

}  // namespace orrindel
