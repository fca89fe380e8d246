/*
 * Checks, from plain arguments and without starting a process, how a login shell's path, its
 * argument zero and its environment are worked out.
 */
#include <SSHEngine/localshell/LoginShell.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

TEST(LoginShellTest, ChoosesTheRequestedShellThenSHELLThenTheAccountsThenBinSh)
{
    struct Case {
        std::optional<std::string> requested;
        // A null pointer stands for an unset variable, as getenv reports it.
        const char* environment;
        std::optional<std::string> account;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/bin/bash", "/bin/zsh", "/bin/dash", "/bin/bash"},
        {std::nullopt, "/bin/zsh", "/bin/dash", "/bin/zsh"},
        {"", "/bin/zsh", "/bin/dash", "/bin/zsh"},
        {std::nullopt, "", "/bin/dash", "/bin/dash"},
        {std::nullopt, nullptr, "/bin/dash", "/bin/dash"},
        {std::nullopt, nullptr, "", "/bin/sh"},
        {std::nullopt, nullptr, std::nullopt, "/bin/sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(chooseLoginShell(c.requested, c.environment, c.account), c.expected);
    }
}

TEST(LoginShellTest, NamesTheLoginShellAfterTheLastPathComponent)
{
    // The leading dash in argument zero is what tells a shell to act as a login shell.
    EXPECT_EQ(loginShellArgument("/bin/zsh"), "-zsh");
    EXPECT_EQ(loginShellArgument("/usr/local/bin/fish"), "-fish");
    // Without a slash the whole name is used.
    EXPECT_EQ(loginShellArgument("sh"), "-sh");
}

TEST(LoginShellTest, ReplacesOnlyTERMInTheEnvironment)
{
    // TERMINFO begins with the same letters as TERM but must survive. The other entries keep their
    // order, and the new TERM goes last.
    const char* withTerm[] = {"HOME=/root", "TERM=dumb", "TERMINFO=/x", "LANG=C.UTF-8", nullptr};
    EXPECT_EQ(loginShellEnvironment(withTerm),
              (std::vector<std::string>{"HOME=/root", "TERMINFO=/x", "LANG=C.UTF-8", "TERM=xterm-256color"}));
    // The array ends with a null pointer, as environ does. TERM is added even where there was none
    // to replace.
    const char* withoutTerm[] = {"PATH=/bin", nullptr};
    EXPECT_EQ(loginShellEnvironment(withoutTerm), (std::vector<std::string>{"PATH=/bin", "TERM=xterm-256color"}));
}

}  // namespace
}  // namespace orrindel
