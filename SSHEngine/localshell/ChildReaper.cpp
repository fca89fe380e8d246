/*
 * Watches one child process until waitpid has collected it, then lets go of itself. watch posts
 * the first wait to the strand, and tryReap then runs either when the pidfd becomes readable or on
 * a timer. Each pending handler holds a shared_ptr to the reaper, so it lives until the child is
 * gone.
 */
#include <SSHEngine/localshell/ChildReaper.hpp>

#include <asio/post.hpp>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

namespace orrindel {
namespace {

// Without pidfds the child's end can only be polled for.
constexpr std::chrono::milliseconds kExitPollInterval{200};

int openPidfd(pid_t pid) noexcept
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

std::shared_ptr<ChildReaper> ChildReaper::watch(asio::strand<asio::any_io_executor> strand, pid_t pid)
{
    // The child is not reaped before this runs, so the pid is still its own.
    OwnedFd pidfd(openPidfd(pid));
    std::shared_ptr<ChildReaper> reaper(new ChildReaper(std::move(strand), pid, std::move(pidfd)));
    asio::post(reaper->strand_, [reaper] {
        if (reaper->exitWatch_.is_open()) {
            reaper->awaitExit();
        } else {
            reaper->pollExit();
        }
    });
    return reaper;
}

ChildReaper::ChildReaper(asio::strand<asio::any_io_executor> strand, pid_t pid, OwnedFd pidfd)
    : strand_(std::move(strand)), pid_(pid), exitWatch_(strand_), pollTimer_(strand_)
{
    // Ownership moves only once assign has succeeded. Otherwise pidfd closes the descriptor itself
    // and exitWatch_ stays closed, which is what makes watch choose polling.
    if (pidfd) {
        std::error_code error;
        exitWatch_.assign(pidfd.get(), error);
        if (!error) pidfd.release();
    }
}

void ChildReaper::signal(int signal)
{
    if (reaped_) return;
    if (exitWatch_.is_open()) {
        ::syscall(SYS_pidfd_send_signal, exitWatch_.native_handle(), signal, nullptr, 0);
    } else {
        ::kill(pid_, signal);
    }
}

void ChildReaper::awaitExit()
{
    // Readable means the child has ended. If the wait itself fails while the child still runs,
    // waiting again could fail forever, so the timer takes over.
    exitWatch_.async_wait(asio::posix::stream_descriptor::wait_read, [self = shared_from_this()](std::error_code error) {
        if (self->tryReap()) return;
        if (error) {
            self->pollExit();
        } else {
            self->awaitExit();
        }
    });
}

void ChildReaper::pollExit()
{
    if (tryReap()) return;
    pollTimer_.expires_after(kExitPollInterval);
    pollTimer_.async_wait([self = shared_from_this()](std::error_code) { self->pollExit(); });
}

bool ChildReaper::tryReap()
{
    if (reaped_) return true;
    int status = 0;
    pid_t answer;
    do {
        // WNOHANG keeps the strand from blocking: the answer is 0 while the child runs, which
        // leaves reaped_ false.
        answer = ::waitpid(pid_, &status, WNOHANG);
    } while (answer < 0 && errno == EINTR);
    // ECHILD: someone reaped it after all (or SIGCHLD is ignored); either way
    // it is gone.
    reaped_ = answer == pid_ || (answer < 0 && errno == ECHILD);
    return reaped_;
}

}  // namespace orrindel
