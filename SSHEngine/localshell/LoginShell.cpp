/*
 * Works out what to launch for a local terminal: the program's path, its argv[0] and its
 * environment. accountShell looks up one of the candidates that chooseLoginShell picks from, and
 * the other two functions build the arguments for the spawn. Nothing is kept between calls.
 */
#include <SSHEngine/localshell/LoginShell.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

namespace orrindel {

std::string chooseLoginShell(const std::optional<std::string>& requested, const char* environmentShell,
                             const std::optional<std::string>& accountShell)
{
    if (requested && !requested->empty()) return *requested;
    if (environmentShell != nullptr && *environmentShell != '\0') return environmentShell;
    if (accountShell && !accountShell->empty()) return *accountShell;
    return "/bin/sh";
}

std::optional<std::string> accountShell()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit, so the buffer doubles, for example from 16384 to
        // 32768, until it has reached 1 MiB; after that the lookup gives up with nullopt.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_shell == nullptr) return std::nullopt;
        // Copied because pw_shell points into the local buffer.
        return std::string(found->pw_shell);
    }
}

std::string loginShellArgument(std::string_view shellPath)
{
    // "/bin/bash" gives "-bash", and a bare "zsh" gives "-zsh".
    const auto slash = shellPath.rfind('/');
    const auto name = slash == std::string_view::npos ? shellPath : shellPath.substr(slash + 1);
    return "-" + std::string(name);
}

std::vector<std::string> loginShellEnvironment(const char* const* environment)
{
    std::vector<std::string> entries;
    for (auto entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        // The equals sign is part of the match, so TERMINFO and the like are kept.
        if (std::string_view(*entry).starts_with("TERM=")) continue;
        entries.emplace_back(*entry);
    }
    entries.push_back("TERM=" + std::string(kLocalShellTerm));
    return entries;
}

}  // namespace orrindel
