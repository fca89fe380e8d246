#include <file-transfer/KeepBothName.hpp>

#include <file-transfer/PathText.hpp>

namespace orrindel {

std::string keepBothName(std::string_view path, unsigned number)
{
    const std::string name = lastPathComponent(path);
    const std::string suffix = " (" + std::to_string(number) + ")";
    const std::size_t extension = pathExtension(name).size();
    if (extension == 0)
        return joinPath(parentPath(path), name + suffix);
    // The stem, then the number, then the dot and the extension.
    const std::size_t stem = name.size() - extension - 1;
    return joinPath(parentPath(path), name.substr(0, stem) + suffix + name.substr(stem));
}

}  // namespace orrindel
