#include <file-transfer/CanonicalPath.hpp>

#include <file-transfer/PathText.hpp>

#include <cstdlib>
#include <memory>
#include <vector>

namespace orrindel {

std::optional<std::string> realPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        return std::nullopt;
    return std::string(real.get());
}

namespace {

std::string joined(std::string base, const std::vector<std::string>& parts, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        base = joinPath(base, parts[i]);
    return base;
}

}  // namespace

std::string canonicalPath(std::string_view path)
{
    const std::string absolute = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    if (auto real = realPath(absolute))
        return *real;

    const auto parts = standardizedComponents(absolute);
    // The whole standardised path is tried too: when the kernel's reading of
    // ".." (after a link) failed but the lexical one names an existing link,
    // that link must still be followed before the path is judged.
    for (std::size_t kept = parts.size() + 1; kept-- > 0;) {
        if (auto real = realPath(joined("/", parts, 0, kept)))
            return joined(*real, parts, kept, parts.size());
    }
    return joined("/", parts, 0, parts.size());
}

bool isInsideRoot(std::string_view root, std::string_view path)
{
    if (root == "/")
        return path.starts_with('/');
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

}  // namespace orrindel
