#include <file-transfer/KeepBothName.hpp>

#include <file-transfer/PathText.hpp>

namespace orrindel {

std::string keepBothName(std::string_view path, unsigned number)
{
    const std::string name = lastPathComponent(path);
    const std::string suffix = " (" + std::to_string(number) + ")";
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0 && dot + 1 < name.size();
    const std::string numbered = hasExtension ? name.substr(0, dot) + suffix + name.substr(dot) : name + suffix;
    return joinPath(parentPath(path), numbered);
}

}  // namespace orrindel
