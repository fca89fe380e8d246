// Stands in for a login shell in tests: appends "TERM" to the file named by
// ORRINDEL_SIGNAL_RECORD for every SIGTERM it gets (without ending), says
// "ready" on its terminal once it records, and ends when the terminal hangs
// up, appending "end".
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int recordFd = -1;

void append(const char* line)
{
    if (::write(recordFd, line, std::strlen(line)) < 0) _exit(3);
}

void onTerminate(int)
{
    append("TERM\n");
}

}  // namespace

int main()
{
    const char* path = std::getenv("ORRINDEL_SIGNAL_RECORD");
    if (path == nullptr) return 2;
    recordFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (recordFd < 0) return 2;

    struct sigaction terminate {};
    terminate.sa_handler = onTerminate;
    ::sigaction(SIGTERM, &terminate, nullptr);
    ::signal(SIGHUP, SIG_IGN);

    static const char ready[] = "ready\n";
    if (::write(STDOUT_FILENO, ready, sizeof ready - 1) < 0) return 3;

    char byte;
    for (;;) {
        const auto n = ::read(STDIN_FILENO, &byte, 1);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
    append("end\n");
    return 0;
}
