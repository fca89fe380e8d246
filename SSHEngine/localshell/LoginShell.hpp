#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

inline constexpr std::string_view kLocalShellTerm = "xterm-256color";

// The program to run as the login shell: `requested` when given and not
// empty, else `environmentShell` ($SHELL) when set and not empty, else
// `accountShell` (the user's passwd entry) when not empty, else "/bin/sh".
std::string chooseLoginShell(const std::optional<std::string>& requested, const char* environmentShell,
                             const std::optional<std::string>& accountShell);

// The shell of the current user's passwd entry, if there is one.
std::optional<std::string> accountShell();

// argv[0] that makes a shell a login shell: "-" and the last path component.
std::string loginShellArgument(std::string_view shellPath);

// The shell's environment: `environment` (NAME=value entries, null-terminated
// like environ) unchanged, except that TERM is replaced by kLocalShellTerm.
std::vector<std::string> loginShellEnvironment(const char* const* environment);

}  // namespace orrindel
