#pragma once

#include <SSHEngine/OwnedFd.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <sys/types.h>

#include <memory>

namespace orrindel {

// Reaps one child process when it ends, also after its owner has let go, so
// no closed terminal leaves a zombie behind. It waits on that child alone
// (a pidfd, or waitpid on its pid where the kernel has no pidfds), never on
// any child, so other owners of children are not robbed of their exit
// statuses.
class ChildReaper : public std::enable_shared_from_this<ChildReaper> {
public:
    // Starts watching `pid`, a child of this process that nobody else reaps.
    static std::shared_ptr<ChildReaper> watch(asio::strand<asio::any_io_executor> strand, pid_t pid);

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // Sends `signal` to the child unless it has been reaped: the signal never
    // reaches a process that has since taken over the pid. Call on the strand.
    void signal(int signal);

private:
    ChildReaper(asio::strand<asio::any_io_executor> strand, pid_t pid, OwnedFd pidfd);

    void awaitExit();
    void pollExit();
    bool tryReap();

    asio::strand<asio::any_io_executor> strand_;
    pid_t pid_;
    bool reaped_ = false;
    asio::posix::stream_descriptor exitWatch_;
    asio::steady_timer pollTimer_;
};

}  // namespace orrindel
