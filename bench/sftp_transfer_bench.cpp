// Uploads and downloads one random file (1 GiB unless ORRINDEL_SFTP_BENCH_MIB
// says otherwise) through our providers over a real SSH session, and with
// OpenSSH's `sftp -b` with its own defaults (261,120-byte buffers, 64
// requests, as the server's limits allow), against the same sshd with the
// same cipher, in interleaved rounds; medians of each side.
//
// Start-up is treated alike on both sides, in two ways, each printed:
// - copy alone: ours timed from the first byte asked to the last written;
//   sftp's run less its fixed cost, a run with an empty batch and the same
//   options measured in the same rounds;
// - with start-up: ours from the connect (login and SFTP start included) to
//   the last byte written; sftp's whole run.
// Also prints how far our resident memory grew during each copy, and the
// CPU time and page faults the copy cost.

#include "BenchFiles.hpp"
#include "BenchRounds.hpp"

#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <file-transfer/ChunkPipe.hpp>
#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferCopy.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace orrindel;
using bench::expectSameFiles;
using bench::memoryFigure;
using bench::secondsSince;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCipher = "aes128-gcm@openssh.com";
constexpr int kRounds = 3;
constexpr double kMiB = 1 << 20;
// What a 1 GiB download may add to our resident memory.
constexpr double kMemoryBudgetMiB = 32;

// Restarts the peak-resident figure at the current one.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Usage {
    double cpuSeconds = 0;
    long pageFaults = 0;
    double systemSeconds = 0;
    // Waits for the socket or another thread (voluntary context switches),
    // and preemptions (forced ones, which a busy machine adds).
    long wakeups = 0;
    long preemptions = 0;
};

// Of this process (every thread), or of the children waited for so far.
Usage usageSoFar(int who = RUSAGE_SELF)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt + usage.ru_majflt,
            seconds(usage.ru_stime), usage.ru_nvcsw, usage.ru_nivcsw};
}

struct OurRun {
    double startup = 0;  // connect, login and SFTP start, in seconds
    double copy = 0;     // the copy alone, in seconds
    double growthMiB = 0;
    double cpu = 0;  // CPU seconds of this process during the copy
    double systemCpu = 0;  // of which in the kernel
    long faults = 0;
    long wakeups = 0;
    long preemptions = 0;
};

enum class Direction { upload, download };

// One connection, one copy and the close (not timed), as the application
// would for one transfer on a fresh session.
OurRun runOurs(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, Direction direction, const fs::path& from,
               const fs::path& to)
{
    const SSHStrand strand = asio::make_strand(SSHEngine::sharedGroup().executor());
    const SSHStrand caller = asio::make_strand(SSHEngine::sharedGroup().executor());
    SSHConnectionOptions options;
    options.ciphers = kCipher;
    fs::remove(to);

    OurRun run;
    const auto start = Clock::now();
    auto connection = testing::openLoggedIn(strand, sshd.port(), fixtures::defaultLoginUser(), key.privateKey, options);
    const auto channel = testing::runOn(strand, SSHSession::openSFTPChannel(connection));
    std::shared_ptr<FileProvider> remote = std::make_shared<RemoteSFTPProvider>(channel.client, "bench", "bench");
    std::shared_ptr<FileProvider> local = std::make_shared<LocalFileProvider>("/", false);
    run.startup = secondsSince(start);

    const std::uint64_t before = memoryFigure("VmRSS");
    resetPeakMemory();
    const Usage usageBefore = usageSoFar();
    const auto copyStart = Clock::now();
    CopyEnds ends = direction == Direction::upload
                        ? CopyEnds{local, from.string(), remote, to.string(), 0}
                        : CopyEnds{remote, from.string(), local, to.string(), 0};
    const CopyOutcome outcome =
        testing::runOn(caller, copyThroughPipe(std::move(ends), std::make_shared<ChunkPipe>(), nullptr));
    run.copy = secondsSince(copyStart);
    const Usage usageAfter = usageSoFar();
    run.cpu = usageAfter.cpuSeconds - usageBefore.cpuSeconds;
    run.faults = usageAfter.pageFaults - usageBefore.pageFaults;
    run.systemCpu = usageAfter.systemSeconds - usageBefore.systemSeconds;
    run.wakeups = usageAfter.wakeups - usageBefore.wakeups;
    run.preemptions = usageAfter.preemptions - usageBefore.preemptions;
    const std::uint64_t peak = memoryFigure("VmHWM");
    run.growthMiB = peak > before ? static_cast<double>(peak - before) / kMiB : 0;

    testing::onStrand(strand, [&] { connection->close(); });
    if (outcome.error) std::rethrow_exception(outcome.error);
    return run;
}

struct SftpRun {
    double seconds = 0;
    double cpu = 0;  // CPU seconds of sftp and the ssh it runs
};

// One `sftp -b` run of the batch `command` (empty: connect, log in, start
// SFTP and leave).
SftpRun runSftp(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const fs::path& batchFolder,
               const std::string& command)
{
    const fs::path batch = batchFolder / "batch";
    std::ofstream(batch, std::ios::trunc) << command << (command.empty() ? "" : "\n");
    std::vector<std::string> argv{"sftp", "-q", "-b", batch.string(), "-c", kCipher, "-i", key.privateKey.string()};
    for (const auto& option : sshd.clientOptions()) argv.push_back(option);
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    const Usage before = usageSoFar(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const auto result = fixtures::runProcess(argv, {}, {}, std::chrono::minutes(10));
    const double seconds = secondsSince(start);
    const Usage after = usageSoFar(RUSAGE_CHILDREN);
    if (result.exitCode != 0) throw std::runtime_error("sftp failed: " + fixtures::describe(result));
    return {seconds, after.cpuSeconds - before.cpuSeconds};
}

struct Figures {
    std::vector<double> oursCopy, oursWhole, sftpWhole, sftpFixed;
    // CPU seconds per GiB copied: ours during the copy; sftp's (with its
    // ssh) for the whole run less the empty batch's.
    std::vector<double> oursCpu, sftpCpu;
    double largestGrowthMiB = 0;
};

void report(const char* name, const Figures& figures, double megabytes)
{
    const double fixed = bench::median(figures.sftpFixed);
    const double oursCopy = megabytes / bench::median(figures.oursCopy);
    const double oursWhole = megabytes / bench::median(figures.oursWhole);
    const double sftpWhole = megabytes / bench::median(figures.sftpWhole);
    const double sftpCopy = megabytes / (bench::median(figures.sftpWhole) - fixed);
    std::printf("%s, medians: copy alone ours %.1f MB/s, sftp %.1f MB/s (its run less %.0f ms of start-up); "
                "with start-up ours %.1f MB/s, sftp %.1f MB/s; CPU per GiB ours %.2f s, sftp and its ssh %.2f s\n",
                name, oursCopy, sftpCopy, fixed * 1000, oursWhole, sftpWhole, bench::median(figures.oursCpu),
                bench::median(figures.sftpCpu));
    bench::printRatio(std::string("sftp-") + name, oursCopy, sftpCopy, "MB/s", bench::Better::higher);
    bench::printRatio(std::string("sftp-") + name + "-with-start-up", oursWhole, sftpWhole, "MB/s",
                      bench::Better::higher);
    bench::printRatio(std::string("sftp-") + name + "-cpu", bench::median(figures.oursCpu),
                      bench::median(figures.sftpCpu), "CPU-s/GiB", bench::Better::lower, 2);
}

// ORRINDEL_SFTP_BENCH_ONLY=upload or =download runs one direction alone (to
// profile it); both by default.
bool runs(const char* direction)
{
    const char* only = std::getenv("ORRINDEL_SFTP_BENCH_ONLY");
    return only == nullptr || *only == '\0' || std::strcmp(only, direction) == 0;
}

}  // namespace

int main()
{
    try {
        const std::uint64_t size = bench::payloadBytes("ORRINDEL_SFTP_BENCH_MIB", 1024);
        const double megabytes = static_cast<double>(size) / 1e6;
        fixtures::SshdConfig config;
        // sshd's debug log would cost both sides, and fill this process.
        config.options = {"LogLevel INFO"};
        fixtures::SshdFixture sshd(config);
        const auto key = sshd.generateClientKey();
        sshd.authorizeKey(key);
        fixtures::TempDir folder("orrindel-sftp-bench-");
        ::chmod(folder.path().c_str(), 0777);
        const fs::path original = folder / "original";
        const fs::path remote = folder / "remote";
        const fs::path back = folder / "back";
        bench::writeRandomFile(original, size, 20261217);
        std::printf("payload %.1f MiB, cipher %s, %d rounds each, interleaved\n", static_cast<double>(size) / kMiB,
                    kCipher, kRounds);
        // The server's copy of the file, for the downloads.
        fs::copy_file(original, remote, fs::copy_options::overwrite_existing);

        const double gibibytes = static_cast<double>(size) / (kMiB * 1024);
        const bool uploads = runs("upload");
        const bool downloads = runs("download");
        Figures up, down;
        bench::interleave(
            kRounds,
            [&](int round) {
                for (const auto& [what, figures, wanted, from] :
                     {std::tuple{"upload", &up, uploads, original}, std::tuple{"download", &down, downloads, remote}}) {
                    if (!wanted) continue;
                    const OurRun run = runOurs(sshd, key, figures == &up ? Direction::upload : Direction::download,
                                               from, back);
                    expectSameFiles(original, back);
                    figures->oursCopy.push_back(run.copy);
                    figures->oursWhole.push_back(run.startup + run.copy);
                    figures->oursCpu.push_back(run.cpu / gibibytes);
                    figures->largestGrowthMiB = std::max(figures->largestGrowthMiB, run.growthMiB);
                    std::printf("round %d ours: %s %.1f MB/s (start-up %.0f ms; during the copy %.2f CPU s, "
                                "%.2f per GiB of which %.2f system; per GiB %.0f waits and %.0f preemptions; resident "
                                "+%.1f MiB, %ld page faults)\n",
                                round + 1, what, megabytes / run.copy, run.startup * 1000, run.cpu,
                                run.cpu / gibibytes, run.systemCpu / gibibytes,
                                static_cast<double>(run.wakeups) / gibibytes,
                                static_cast<double>(run.preemptions) / gibibytes, run.growthMiB, run.faults);
                }
                std::fflush(stdout);
            },
            [&](int round) {
                fs::remove(back);
                const SftpRun fixed = runSftp(sshd, key, folder.path(), "");
                std::printf("round %d sftp: empty batch %.0f ms, %.2f CPU s", round + 1, fixed.seconds * 1000,
                            fixed.cpu);
                for (const auto& [what, figures, wanted, command] :
                     {std::tuple{"upload", &up, uploads, "put " + original.string() + " " + back.string()},
                      std::tuple{"download", &down, downloads, "get " + remote.string() + " " + back.string()}}) {
                    if (!wanted) continue;
                    fs::remove(back);
                    const SftpRun run = runSftp(sshd, key, folder.path(), command);
                    expectSameFiles(original, back);
                    figures->sftpWhole.push_back(run.seconds);
                    figures->sftpFixed.push_back(fixed.seconds);
                    figures->sftpCpu.push_back((run.cpu - fixed.cpu) / gibibytes);
                    std::printf("; %s %.1f MB/s whole run, %.2f CPU s, %.2f per GiB less the empty batch's", what,
                                megabytes / run.seconds, run.cpu, (run.cpu - fixed.cpu) / gibibytes);
                }
                std::printf("\n");
                std::fflush(stdout);
            });

        if (uploads) report("upload", up, megabytes);
        if (downloads) report("download", down, megabytes);
        std::printf("resident growth during one copy, largest of %d: upload %.1f MiB, download %.1f MiB, "
                    "for a %.0f MiB file (target for 1 GiB downloads: at most %.0f MiB)\n",
                    kRounds, up.largestGrowthMiB, down.largestGrowthMiB, static_cast<double>(size) / kMiB,
                    kMemoryBudgetMiB);
        if (downloads) {
            bench::printRatio("sftp-download-memory", down.largestGrowthMiB, kMemoryBudgetMiB, "MiB",
                              bench::Better::lower);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sftp_transfer_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
