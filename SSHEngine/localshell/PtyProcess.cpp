#include <SSHEngine/localshell/PtyProcess.hpp>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orrindel {
namespace {

std::vector<char*> nullTerminated(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Beyond the highest descriptor this process can have open, for the child's
// fallback when the kernel lacks close_range.
int descriptorCeiling()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1u << 20)) {
        return static_cast<int>(limit.rlim_cur);
    }
    return 1 << 16;
}

int closeFrom(unsigned int first) noexcept
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::close_range(first, ~0U, 0);
#else
    return static_cast<int>(::syscall(SYS_close_range, first, ~0U, 0));
#endif
}

// Between fork and exec in a process that had other threads: only
// async-signal-safe calls, nothing allocated.
[[noreturn]] void execInChild(const char* path, char* const* argv, char* const* envp, int ceiling) noexcept
{
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);

    if (closeFrom(3) != 0) {
        for (int fd = 3; fd < ceiling; ++fd) ::close(fd);
    }
    ::execve(path, argv, envp);
    ::_exit(127);
}

}  // namespace

PtyProcess spawnOnPty(const std::string& path, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, winsize size)
{
    const auto argvPointers = nullTerminated(argv);
    const auto envPointers = nullTerminated(environment);
    const int ceiling = descriptorCeiling();

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
    if (pid == 0) execInChild(path.c_str(), argvPointers.data(), envPointers.data(), ceiling);

    PtyProcess process{OwnedFd(master), pid};
    // forkpty offers no close-on-exec flag; set it at once so programs this
    // application starts later do not keep the shell's terminal open.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    return process;
}

}  // namespace orrindel
