/*
 * Runs a login shell on a pseudo-terminal and carries bytes between it and the caller. start picks
 * and spawns the program, then launches readLoop, which pushes what it reads to the output stream
 * while the gate has room. write, resize and stop post their work to the strand, where closed_ is
 * checked before the terminal is touched. Both a stop and the terminal's end go through
 * closeOnStrand.
 */
#include <SSHEngine/localshell/LocalShell.hpp>

#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/localshell/LoginShell.hpp>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

extern char** environ;

namespace orrindel {
namespace {

// Window sizes are unsigned short, and a plain cast would wrap: 65536 would become 0, whereas
// clamping gives 65535.
unsigned short terminalDimension(int value)
{
    return static_cast<unsigned short>(std::clamp(value, 0, 65535));
}

}  // namespace

std::shared_ptr<LocalShell> LocalShell::start(const std::optional<std::string>& shell, int cols, int rows,
                                              EventLoopGroup& group, FlowLimits limits)
{
    const std::string path = chooseLoginShell(shell, std::getenv("SHELL"), accountShell());
    const winsize size{terminalDimension(rows), terminalDimension(cols), 0, 0};
    std::shared_ptr<LocalShell> localShell;
    try {
        auto process = spawnOnPty(path, {loginShellArgument(path)}, loginShellEnvironment(environ), size);
        localShell.reset(new LocalShell(std::move(process), group, limits));
    } catch (const std::system_error&) {
        throw SSHEngineError::protocolError("failed to start local shell");
    }
    // The coroutine holds its own reference, so the shell keeps running after the caller drops the
    // returned pointer, until the loop ends.
    asio::co_spawn(localShell->strand_, readLoop(localShell), asio::detached);
    return localShell;
}

LocalShell::LocalShell(PtyProcess process, EventLoopGroup& group, FlowLimits limits)
    : output_(AsyncStream<Bytes>::create()),
      pid_(process.pid),
      limits_(limits),
      strand_(asio::make_strand(group.executor())),
      master_(strand_),
      reaper_(ChildReaper::watch(strand_, pid_)),
      gate_(strand_, output_, limits_)
{
    // Should this throw, dropping the master hangs up on the shell, which
    // ends it, and the reaper collects it.
    master_.assign(process.master.get());
    // assign throws on failure, so this is reached only when master_ owns the descriptor; without
    // the release it would be closed twice.
    process.master.release();
}

asio::awaitable<void> LocalShell::readLoop(std::shared_ptr<LocalShell> self)
{
    while (!self->closed_) {
        if (!self->gate_.outputHasRoom()) {
            // The wait also ends when closeOnStrand resumes the gate, so the loop goes back to
            // check closed_ before reading.
            co_await self->gate_.wait();
            continue;
        }
        std::error_code error;
        const std::size_t count = co_await self->master_.async_read_some(
            asio::buffer(self->readBuffer_), asio::redirect_error(asio::use_awaitable, error));
        // The shell may have been closed while the read was pending. The output is finished by
        // then, so nothing more is pushed.
        if (self->closed_) break;
        // End of file or EIO: every holder of the terminal's other side, the
        // shell first of all, has gone.
        if (error) {
            self->closeOnStrand();
            break;
        }
        self->output_->push(Bytes(self->readBuffer_.begin(), self->readBuffer_.begin() + count));
    }
}

void LocalShell::write(ByteView bytes)
{
    if (bytes.empty()) return;
    // The bytes are copied because the caller's view may be gone when the strand gets to them. A
    // write already under way picks up the new entry when it completes.
    asio::post(strand_, [self = shared_from_this(), data = Bytes(bytes.begin(), bytes.end())]() mutable {
        if (self->closed_) return;
        self->pendingWrites_.push_back(std::move(data));
        if (!self->writing_) self->writeNext();
    });
}

void LocalShell::writeNext()
{
    if (pendingWrites_.empty() || closed_) return;
    writing_ = true;
    // One write runs at a time, which keeps the bytes in order. The front entry stays queued until
    // its write completes, since the buffer only points into it.
    asio::async_write(master_, asio::buffer(pendingWrites_.front()),
                      [self = shared_from_this()](std::error_code error, std::size_t) {
                          self->writing_ = false;
                          if (self->closed_) return;
                          if (error) {
                              // A failed write drops the queue but does not close the shell; that
                              // is left to readLoop or stop.
                              self->pendingWrites_.clear();
                              return;
                          }
                          self->pendingWrites_.pop_front();
                          self->writeNext();
                      });
}

void LocalShell::resize(int cols, int rows)
{
    if (cols < 1 || rows < 1) return;
    const winsize size{terminalDimension(rows), terminalDimension(cols), 0, 0};
    asio::post(strand_, [self = shared_from_this(), size] {
        if (self->closed_) return;
        ::ioctl(self->master_.native_handle(), TIOCSWINSZ, &size);
    });
}

void LocalShell::stop()
{
    asio::post(strand_, [self = shared_from_this()] { self->closeOnStrand(); });
}

void LocalShell::closeOnStrand()
{
    if (closed_) return;
    // Set first, so that a second call returns early and handlers still to run on the strand leave
    // the closed terminal alone.
    closed_ = true;
    output_->finish();
    reaper_->signal(SIGTERM);
    std::error_code ignored;
    master_.close(ignored);
    pendingWrites_.clear();
    // Wakes a readLoop that waits for room, so it can see closed_ and drop its reference.
    gate_.resume();
}

}  // namespace orrindel
