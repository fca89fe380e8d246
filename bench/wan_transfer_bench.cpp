// Transfers over a long line: a relay of our own on loopback (a child
// process, DelayingRelay) holds every chunk 10 ms or 25 ms each way (20 ms
// and 50 ms round trips, no bandwidth cap) between sshd and both clients.
// Through the same relay, in interleaved rounds, medians of each side:
// - a random file downloaded and uploaded through our providers (the copy
//   alone, from the first byte asked to the last written) against
//   `sftp -b` with its defaults (its run less a run with an empty batch);
// - bulk data through a local forward, from the remote side to us and from
//   us to the remote side, through our bridge against `ssh -N -L` (from the
//   local connect to the last byte at the far end, the channel's open
//   included on both sides).
// Prints how far our resident memory grew during each copy beside the
// speeds. ORRINDEL_WAN_BENCH_MIB sets the payload (64 MiB by default);
// ORRINDEL_WAN_BENCH_ONLY=sftp or =forward runs one kind alone.

#include "BenchFiles.hpp"
#include "BenchRounds.hpp"
#include "DelayingRelay.hpp"

#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <file-transfer/ChunkPipe.hpp>
#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferCopy.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/ChildProcess.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orrindel;
using bench::expectSameFiles;
using bench::loopbackPair;
using bench::memoryFigure;
using bench::secondsSince;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Given to our connection and to OpenSSH's -c alike, so that both sides pay for the same
// encryption.
constexpr const char* kCipher = "aes128-gcm@openssh.com";
constexpr int kRounds = 3;
// Payload and memory sizes use this unit, while speeds are in decimal megabytes: 64 MiB counts as
// 67.1 MB.
constexpr double kMiB = 1 << 20;

// Peak resident growth over `work`, in MiB.
template <class Work>
double residentGrowth(Work&& work)
{
    // Writing 5 to clear_refs resets the kernel's peak (VmHWM) to the present resident size, so
    // the later reading covers `work` and not an earlier, larger peak. The temporary stream is
    // flushed and closed at the end of its statement, before `work` starts.
    const std::uint64_t before = memoryFigure("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    work();
    const std::uint64_t peak = memoryFigure("VmHWM");
    // Both figures are unsigned, so a peak below the starting value would wrap to a huge number;
    // it counts as no growth instead.
    return peak > before ? static_cast<double>(peak - before) / kMiB : 0;
}

// The relay in a child process of its own, so that neither its buffers nor
// its work count as ours.
struct RelayProcess {
    fixtures::ChildProcess child;
    // Stays 0 until the child has reported its port, and 0 is what startRelay takes as a failed
    // start.
    std::uint16_t port = 0;
};

// Starts this same executable again in its --relay mode and blocks until the child has written its
// port as the first line of its output. The returned object holds the child, so the caller keeps
// it for as long as the relay is needed.
RelayProcess startRelay(int oneWayMs, std::uint16_t targetPort)
{
    fixtures::SpawnOptions options;
    options.captureStdout = true;
    options.terminateWithParent = true;
    RelayProcess relay{fixtures::ChildProcess({fs::read_symlink("/proc/self/exe").string(), "--relay",
                                               std::to_string(oneWayMs), std::to_string(targetPort)},
                                              options)};
    // Reading byte by byte stops exactly at the newline. If the child dies first, read() meets the
    // end of the pipe, the line stays empty and parses as port 0, which is reported as an error
    // below.
    std::string line;
    char c = 0;
    while (::read(relay.child.stdoutPipe().get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    relay.port = static_cast<std::uint16_t>(std::strtoul(line.c_str(), nullptr, 10));
    if (relay.port == 0) throw std::runtime_error("the relay did not start");
    return relay;
}

// The child's half of startRelay: the relay must exist before its port can be printed, and the
// event loop then carries the traffic.
int runRelay(int oneWayMs, std::uint16_t targetPort)
{
    asio::io_context context;
    bench::DelayingRelay relay(context, std::chrono::milliseconds(oneWayMs), targetPort);
    std::printf("%u\n", static_cast<unsigned>(relay.port()));
    // Output to a pipe is held in a buffer, so without the flush the parent would wait for a line
    // that never leaves this process.
    std::fflush(stdout);
    context.run();
    return 0;
}

// An unset or empty variable selects both kinds. Otherwise the value must match exactly: "sftp"
// runs the file copies and skips the forwards, and an unknown word runs neither.
bool runs(const char* kind)
{
    const char* only = std::getenv("ORRINDEL_WAN_BENCH_ONLY");
    return only == nullptr || *only == '\0' || std::strcmp(only, kind) == 0;
}

// Holds references to the server and the key, so both must outlive it. A new one is made for each
// relay, since the port changes with it.
struct Setup {
    fixtures::SshdFixture& sshd;
    const fixtures::KeyPair& key;
    std::uint16_t relayPort;
};

// Logs in at the relay's port, not at sshd's, so the delay applies to the handshake as well as to
// the data. The callers do this before they start their clocks.
std::shared_ptr<SSHConnection> connectThroughRelay(const Setup& setup, const SSHStrand& strand)
{
    SSHConnectionOptions options;
    options.ciphers = kCipher;
    return testing::openLoggedIn(strand, setup.relayPort, fixtures::defaultLoginUser(), setup.key.privateKey,
                                 options);
}

// OpenSSH's options for the relay: its port, and the server's known key
// under the server's own name.
std::vector<std::string> openSSHOptions(const Setup& setup)
{
    std::vector<std::string> options{"-o", "Port=" + std::to_string(setup.relayPort), "-o",
                                     "HostKeyAlias=[127.0.0.1]:" + std::to_string(setup.sshd.port()),
                                     "-c", kCipher, "-i", setup.key.privateKey.string()};
    // OpenSSH keeps the first value it gets for an option, so the relay's port and alias must come
    // before the fixture's options.
    for (const auto& option : setup.sshd.clientOptions()) options.push_back(option);
    return options;
}

enum class Direction { upload, download };

struct Run {
    double seconds = 0;
    double growthMiB = 0;
};

// Connects, logs in and opens the SFTP channel before the clock starts, so that the time covers
// the copy alone. The connection lives on `strand`, while the copy runs on a strand of its own.
Run copyThroughOurs(const Setup& setup, Direction direction, const fs::path& from, const fs::path& to)
{
    const SSHStrand strand = asio::make_strand(SSHEngine::sharedGroup().executor());
    const SSHStrand caller = asio::make_strand(SSHEngine::sharedGroup().executor());
    // Without this, a file left by an earlier round could satisfy the comparison the caller makes
    // afterwards.
    fs::remove(to);
    auto connection = connectThroughRelay(setup, strand);
    const auto channel = testing::runOn(strand, SSHSession::openSFTPChannel(connection));
    std::shared_ptr<FileProvider> remote = std::make_shared<RemoteSFTPProvider>(channel.client, "bench", "bench");
    std::shared_ptr<FileProvider> local = std::make_shared<LocalFileProvider>("/", false);
    Run run;
    CopyOutcome outcome;
    run.growthMiB = residentGrowth([&] {
        const auto start = Clock::now();
        // Both ends are file providers, so the direction only decides which one is the source. The
        // server runs on this machine, which is why the remote path also names a local file.
        CopyEnds ends = direction == Direction::upload ? CopyEnds{local, from.string(), remote, to.string(), 0}
                                                       : CopyEnds{remote, from.string(), local, to.string(), 0};
        outcome = testing::runOn(caller, copyThroughPipe(std::move(ends), std::make_shared<ChunkPipe>(), nullptr));
        run.seconds = secondsSince(start);
    });
    // A failed copy is returned in `outcome` rather than thrown, so the connection is closed
    // first, on its own strand, and the error is rethrown after that.
    testing::onStrand(strand, [&] { connection->close(); });
    if (outcome.error) std::rethrow_exception(outcome.error);
    return run;
}

// Returns the time of the whole sftp process, start and login included. An empty command produces
// an empty batch file, whose run measures just that fixed cost for benchSftp to subtract.
double runSftp(const Setup& setup, const fs::path& folder, const std::string& command)
{
    const fs::path batch = folder / "batch";
    // The temporary stream closes at the end of this statement, so the batch is complete on disk
    // before sftp reads it.
    std::ofstream(batch, std::ios::trunc) << command << (command.empty() ? "" : "\n");
    std::vector<std::string> argv{"sftp", "-q", "-b", batch.string()};
    for (const auto& option : openSSHOptions(setup)) argv.push_back(option);
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    const auto start = Clock::now();
    const auto result = fixtures::runProcess(argv, {}, {}, std::chrono::minutes(10));
    const double seconds = secondsSince(start);
    // In batch mode sftp exits with an error when a put or get fails, so a broken transfer can't
    // pass as a fast one.
    if (result.exitCode != 0) throw std::runtime_error("sftp failed: " + fixtures::describe(result));
    return seconds;
}

// The far end of the forwards: each connection either sends `bytes` and
// closes, or reads until EOF; the byte count of every connection that ended
// is kept.
class FarEnd {
public:
    FarEnd(bool sends, std::uint64_t bytes)
        : server_([this, sends, bytes](int fd) { sends ? send(fd, bytes) : drain(fd); })
    {
    }

    std::uint16_t port() const { return server_.port(); }

    // Blocks without a time limit and hands out the oldest count. Each run has to collect its own
    // connection's count, or the next run would receive a stale one and return too early.
    std::uint64_t awaitConnectionEnd()
    {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return !finished_.empty(); });
        const auto count = finished_.front();
        finished_.erase(finished_.begin());
        return count;
    }

private:
    void send(int fd, std::uint64_t bytes)
    {
        const std::vector<std::uint8_t> chunk(1 << 20, 0x5a);
        // The last piece is cut to what remains: 2.5 MiB goes out as 1, 1 and 0.5 MiB. `sent` then
        // stands at 3 MiB, which ends the loop.
        for (std::uint64_t sent = 0; sent < bytes; sent += chunk.size()) {
            testing::writeAll(fd, ByteView(chunk).first(std::min<std::uint64_t>(chunk.size(), bytes - sent)));
        }
        ::shutdown(fd, SHUT_WR);
        // This is the amount written, not what arrived; for a download the near end counts and
        // checks the bytes.
        finish(bytes);
    }

    // Ends when the sender's shutdown has travelled through the forward as an EOF, so the count
    // holds all that arrived.
    void drain(int fd)
    {
        std::atomic<std::uint64_t> total{0};
        testing::drainUntilEof(fd, total);
        finish(total.load());
    }

    void finish(std::uint64_t count)
    {
        std::lock_guard lock(mutex_);
        finished_.push_back(count);
        ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::uint64_t> finished_;
    // Declared last because its handler uses the members above: they exist before the server is
    // built and are destroyed after it.
    testing::LoopbackServer server_;
};

// Moves `bytes` over the local end `fd` of a forward to or from `far`:
// answers once the far end has seen everything (an upload) or `fd` has read
// it all (a download).
void moveThroughForward(int fd, Direction direction, std::uint64_t bytes, FarEnd& far)
{
    // Writing the last byte locally proves little, since much of the data may still be in buffers
    // or in the relay. The shutdown lets the far end reach EOF, and waiting for its count makes
    // the time cover the full delivery.
    if (direction == Direction::upload) {
        const std::vector<std::uint8_t> chunk(1 << 20, 0xa5);
        for (std::uint64_t sent = 0; sent < bytes; sent += chunk.size()) {
            testing::writeAll(fd, ByteView(chunk).first(std::min<std::uint64_t>(chunk.size(), bytes - sent)));
        }
        ::shutdown(fd, SHUT_WR);
        if (far.awaitConnectionEnd() != bytes) throw std::runtime_error("the far end missed bytes");
        return;
    }
    std::atomic<std::uint64_t> total{0};
    testing::drainUntilEof(fd, total);
    // The count is collected only to leave the queue empty for the next run; the check below uses
    // the bytes read here.
    far.awaitConnectionEnd();
    if (total.load() != bytes) throw std::runtime_error("the forward delivered " + std::to_string(total.load()));
}

Run forwardThroughOurs(const Setup& setup, Direction direction, std::uint64_t bytes, FarEnd& far)
{
    const SSHStrand strand = asio::make_strand(SSHEngine::sharedGroup().executor());
    auto connection = connectThroughRelay(setup, strand);
    Run run;
    run.growthMiB = residentGrowth([&] {
        // The clock starts after the login but before the channel is opened. This matches the ssh
        // run, where the local connect is what makes ssh open its channel.
        const auto start = Clock::now();
        auto [client, accepted] = loopbackPair();
        testing::runOn(strand, bridgeDirectTCPIP(connection, adoptStreamSocket(strand, accepted), "127.0.0.1",
                                                 far.port(), std::make_shared<TunnelStats>()));
        // `client` stays ours to close, whereas `accepted` was handed over to the stream that
        // feeds the bridge.
        moveThroughForward(client, direction, bytes, far);
        run.seconds = secondsSince(start);
        ::close(client);
    });
    testing::onStrand(strand, [&] { connection->close(); });
    return run;
}

// Whether a socket listens on 127.0.0.1:port, without connecting to it (a
// connection would open a channel to the far end).
bool listensOnLoopback(std::uint16_t port)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        // "sl local_address rem_address st ...": state 0A is LISTEN.
        char local[64] = {};
        char remote[64] = {};
        char state[8] = {};
        // The table's heading has no colon, so it yields no fields and is passed over. The widths
        // 63 and 7 leave room for the closing zero in each buffer.
        if (std::sscanf(line.c_str(), " %*[^:]: %63s %63s %7s", local, remote, state) == 3 &&
            std::strcmp(local, wanted) == 0 && std::strcmp(state, "0A") == 0) {
            return true;
        }
    }
    return false;
}

double forwardThroughOpenSSH(const Setup& setup, Direction direction, std::uint64_t bytes, FarEnd& far)
{
    const auto localPort = fixtures::findFreeLoopbackPort();
    // ExitOnForwardFailure ends ssh when it can't listen on the port, which the wait below
    // notices, and BatchMode keeps it from stopping at a password prompt.
    std::vector<std::string> argv{"ssh", "-N", "-o", "ExitOnForwardFailure=yes", "-o", "BatchMode=yes", "-L",
                                  "127.0.0.1:" + std::to_string(localPort) + ":127.0.0.1:" + std::to_string(far.port())};
    for (const auto& option : openSSHOptions(setup)) argv.push_back(option);
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    fixtures::ChildProcess ssh(argv);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Waits for the listener outside the timed part, so ssh's start and login don't count. It
    // gives up after 30 seconds, or as soon as ssh has exited.
    while (!listensOnLoopback(localPort)) {
        if (!ssh.running() || Clock::now() > deadline) throw std::runtime_error("ssh -L did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto start = Clock::now();
    const int client = testing::connectLoopback(localPort);
    moveThroughForward(client, direction, bytes, far);
    const double seconds = secondsSince(start);
    ::close(client);
    return seconds;
}

// Times in seconds, one per round, for one direction. The memory growth is the largest of our own
// runs; the reference runs in another process and isn't measured.
struct Side {
    std::vector<double> ours, reference;
    double largestGrowthMiB = 0;
};

// Turns the median times into speeds: 67.1 MB with a median of 4 s is 16.8 MB/s. With three
// rounds, one slow run does not move the figure.
void report(const std::string& name, const Side& side, double megabytes)
{
    const double ours = megabytes / bench::median(side.ours);
    const double reference = megabytes / bench::median(side.reference);
    std::printf("%s, medians: ours %.1f MB/s, reference %.1f MB/s; our resident growth at most %.1f MiB\n",
                name.c_str(), ours, reference, side.largestGrowthMiB);
    bench::printRatio(name, ours, reference, "MB/s", bench::Better::higher);
    // No growth is measured for the reference, so ours is set against a fixed 32 MiB.
    bench::printRatio(name + "-resident-growth", side.largestGrowthMiB, 32, "MiB", bench::Better::lower);
}

// `original` and `remote` hold the same content, so one comparison with `original` checks both
// directions. Both clients write to the same `back`, one run after the other.
void benchSftp(const Setup& setup, const fs::path& folder, int roundTripMs, std::uint64_t size)
{
    const double megabytes = static_cast<double>(size) / 1e6;
    const fs::path original = folder / "original";
    const fs::path remote = folder / "remote";
    const fs::path back = folder / "back";
    Side up, down;
    bench::interleave(
        kRounds,
        [&](int round) {
            for (auto [direction, side, from] :
                 {std::tuple{Direction::upload, &up, original}, std::tuple{Direction::download, &down, remote}}) {
                const Run run = copyThroughOurs(setup, direction, from, back);
                expectSameFiles(original, back);
                side->ours.push_back(run.seconds);
                side->largestGrowthMiB = std::max(side->largestGrowthMiB, run.growthMiB);
                std::printf("%d ms round %d ours: %s %.1f MB/s, resident +%.1f MiB\n", roundTripMs, round + 1,
                            direction == Direction::upload ? "upload" : "download", megabytes / run.seconds,
                            run.growthMiB);
            }
            std::fflush(stdout);
        },
        [&](int round) {
            // Measured anew in each round, so the start-up cost is taken under the same conditions
            // as the runs it is subtracted from: 5.0 s less 0.8 s leaves 4.2 s of copying.
            const double fixed = runSftp(setup, folder, "");
            for (auto [direction, side, command] :
                 {std::tuple{Direction::upload, &up, "put " + original.string() + " " + back.string()},
                  std::tuple{Direction::download, &down, "get " + remote.string() + " " + back.string()}}) {
                // Our own copy has just left a correct file here; without removing it, the check
                // could pass on that one.
                fs::remove(back);
                const double seconds = runSftp(setup, folder, command) - fixed;
                expectSameFiles(original, back);
                side->reference.push_back(seconds);
                std::printf("%d ms round %d sftp: %s %.1f MB/s (its run less %.0f ms of start-up)\n", roundTripMs,
                            round + 1, direction == Direction::upload ? "upload" : "download", megabytes / seconds,
                            fixed * 1000);
            }
            std::fflush(stdout);
        });
    const std::string suffix = "-" + std::to_string(roundTripMs) + "ms";
    report("wan-sftp-download" + suffix, down, megabytes);
    report("wan-sftp-upload" + suffix, up, megabytes);
}

void benchForwards(const Setup& setup, int roundTripMs, std::uint64_t size)
{
    const double megabytes = static_cast<double>(size) / 1e6;
    for (const Direction direction : {Direction::download, Direction::upload}) {
        const char* what = direction == Direction::download ? "download" : "upload";
        // The far end's role is fixed for the whole direction: it sends for a download and reads
        // for an upload. Both clients use this one object in turn, so its counts come out in the
        // order of the runs.
        FarEnd far(direction == Direction::download, size);
        Side side;
        bench::interleave(
            kRounds,
            [&](int round) {
                const Run run = forwardThroughOurs(setup, direction, size, far);
                side.ours.push_back(run.seconds);
                side.largestGrowthMiB = std::max(side.largestGrowthMiB, run.growthMiB);
                std::printf("%d ms round %d ours: forward %s %.1f MB/s, resident +%.1f MiB\n", roundTripMs,
                            round + 1, what, megabytes / run.seconds, run.growthMiB);
                std::fflush(stdout);
            },
            [&](int round) {
                side.reference.push_back(forwardThroughOpenSSH(setup, direction, size, far));
                std::printf("%d ms round %d ssh -N -L: forward %s %.1f MB/s\n", roundTripMs, round + 1, what,
                            megabytes / side.reference.back());
                std::fflush(stdout);
            });
        report(std::string("wan-forward-") + what + "-" + std::to_string(roundTripMs) + "ms", side, megabytes);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the benchmark's own work: startRelay launches this executable with these
    // arguments, and without the branch the child would start a benchmark instead of a relay.
    if (argc == 4 && std::strcmp(argv[1], "--relay") == 0) {
        return runRelay(std::atoi(argv[2]), static_cast<std::uint16_t>(std::atoi(argv[3])));
    }
    try {
        const std::uint64_t size = bench::payloadBytes("ORRINDEL_WAN_BENCH_MIB", 64);
        fixtures::SshdConfig config;
        config.options = {"LogLevel INFO"};
        fixtures::SshdFixture sshd(config);
        const auto key = sshd.generateClientKey();
        sshd.authorizeKey(key);
        fixtures::TempDir folder("orrindel-wan-bench-");
        ::chmod(folder.path().c_str(), 0777);
        bench::writeRandomFile(folder / "original", size, 20261218);
        // The downloads read this copy, while the uploads read `original`.
        fs::copy_file(folder / "original", folder / "remote", fs::copy_options::overwrite_existing);
        std::printf("payload %.0f MiB, cipher %s, %d rounds each, interleaved, through a relay that holds every "
                    "chunk half a round trip each way\n",
                    static_cast<double>(size) / kMiB, kCipher, kRounds);
        for (const int roundTripMs : {20, 50}) {
            // The relay holds data each way, so it gets half the round trip: 50 ms becomes 25. It
            // belongs to this pass of the loop, and the next delay starts another.
            RelayProcess relay = startRelay(roundTripMs / 2, sshd.port());
            const Setup setup{sshd, key, relay.port};
            if (runs("sftp")) benchSftp(setup, folder.path(), roundTripMs, size);
            if (roundTripMs == 50 && runs("forward")) benchForwards(setup, roundTripMs, size);
        }
    } catch (const std::exception& error) {
        // A benchmark reports what went wrong and never fails the run.
        std::fprintf(stderr, "wan_transfer_bench: %s\n", error.what());
    }
    return 0;
}
