#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/FlowLimits.hpp>
#include <SSHEngine/localshell/ChildReaper.hpp>
#include <SSHEngine/localshell/PtyProcess.hpp>
#include <SSHEngine/telnet/ReadGate.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/strand.hpp>

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace orrindel {

// The user's login shell on a pseudo-terminal of this computer, shaped like a
// remote terminal: an output stream of what the shell writes, and write,
// resize and stop. Every read, write, size change and the close run on one
// strand of the group, so the terminal is never used by two of them at once.
// Releasing a LocalShell does not stop the shell: call stop() first.
class LocalShell : public std::enable_shared_from_this<LocalShell> {
public:
    // Starts the login shell (see chooseLoginShell) with argv[0] "-" plus
    // its name, this application's environment with TERM=xterm-256color, and
    // this working directory, on a terminal of `cols` × `rows` (each clamped to
    // 0…65535). Past limits.highWater of output not yet taken, the terminal
    // is not read (the shell then blocks on its writes) until the reader is
    // down to limits.lowWater. Throws SSHEngineError::protocolError("failed
    // to start local shell") when no terminal or process can be created; a
    // program that cannot be executed starts, and its output just finishes.
    static std::shared_ptr<LocalShell> start(const std::optional<std::string>& shell, int cols, int rows,
                                             EventLoopGroup& group, FlowLimits limits = kShellOutputLimits);

    LocalShell(const LocalShell&) = delete;
    LocalShell& operator=(const LocalShell&) = delete;

    // What the shell writes, one element per read of at most 4096 bytes;
    // finishes once when the shell is stopped or its terminal ends (the shell
    // exited). No exit status is delivered.
    const std::shared_ptr<AsyncStream<Bytes>>& output() const noexcept { return output_; }
    pid_t pid() const noexcept { return pid_; }

    // The bytes go to the shell unchanged and in order; a write the terminal
    // cannot take at once is finished when it can. Ignored once stopped.
    void write(ByteView bytes);
    // Ignored unless both are at least 1, and once stopped; each is clamped to
    // 65535.
    void resize(int cols, int rows);
    // Finishes the output, sends the shell SIGTERM and closes the terminal
    // (a shell that ignores SIGTERM ends on the hang-up). Any number of calls,
    // from any thread, act once.
    void stop();

private:
    static constexpr std::size_t kReadLimit = 4096;

    LocalShell(PtyProcess process, EventLoopGroup& group, FlowLimits limits);

    static asio::awaitable<void> readLoop(std::shared_ptr<LocalShell> self);
    void writeNext();
    void closeOnStrand();

    std::shared_ptr<AsyncStream<Bytes>> output_;
    pid_t pid_;
    FlowLimits limits_;
    asio::strand<asio::any_io_executor> strand_;

    // Strand only from here on.
    bool closed_ = false;
    asio::posix::stream_descriptor master_;
    std::shared_ptr<ChildReaper> reaper_;
    ReadGate gate_;
    std::array<std::uint8_t, kReadLimit> readBuffer_{};
    std::deque<Bytes> pendingWrites_;
    bool writing_ = false;
};

}  // namespace orrindel
