/*
 * Splits slash-separated text into pieces and builds parents, last names and standardised paths
 * from them; joining and extensions work on the raw text. The pieces are views into the caller's
 * text, which must outlive them, while functions returning strings hand back copies.
 */
#include <file-transfer/PathText.hpp>

#include <algorithm>

namespace orrindel {

std::vector<std::string_view> pathComponents(std::string_view path)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        // A missing "/" is clamped to the text's end, so start then passes the size and the loop
        // stops. "/a//b" yields "a" and "b".
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string parentPath(std::string_view path)
{
    const auto pieces = pathComponents(path);
    // Dots count as ordinary names here: the parent of "/a/.." is "/a".
    if (pieces.size() <= 1)
        return "/";
    std::string parent;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        parent += '/';
        parent += pieces[i];
    }
    return parent;
}

std::string lastPathComponent(std::string_view path)
{
    const auto pieces = pathComponents(path);
    return pieces.empty() ? std::string() : std::string(pieces.back());
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    // An empty folder gains a "/" too, so the result is "/name".
    std::string joined(folder);
    if (!joined.ends_with('/'))
        joined += '/';
    joined += name;
    return joined;
}

std::string_view pathExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

std::vector<std::string> standardizedComponents(std::string_view path)
{
    std::vector<std::string> parts;
    for (const auto piece : pathComponents(path)) {
        if (piece == "..") {
            // With nothing left to take back, ".." is dropped: "/a/../../b" leaves only "b".
            if (!parts.empty())
                parts.pop_back();
        } else if (piece != ".") {
            parts.emplace_back(piece);
        }
    }
    return parts;
}

std::string standardizedPath(std::string_view path)
{
    std::string standardized;
    for (const auto& part : standardizedComponents(path))
        standardized += "/" + part;
    return standardized.empty() ? "/" : standardized;
}

}  // namespace orrindel
