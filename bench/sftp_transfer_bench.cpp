// Uploads and downloads one random file (256 MiB unless
// ORRINDEL_SFTP_BENCH_MIB says otherwise) through our providers over a real
// SSH session, and with OpenSSH's `sftp` in batch mode, with its defaults and
// with `-B 32768 -R 64`, against the same sshd with the same cipher in the
// same run. Prints MB/s for each, the ratio lines, and how far the process's
// resident memory grew during our transfers (what the transfer buffered).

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
#include <vector>

namespace {

using namespace orrindel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCipher = "aes128-gcm@openssh.com";
constexpr int kRounds = 2;

std::uint64_t payloadBytes()
{
    const char* mib = std::getenv("ORRINDEL_SFTP_BENCH_MIB");
    const std::uint64_t count = mib ? std::strtoull(mib, nullptr, 10) : 256;
    return std::max<std::uint64_t>(count, 1) << 20;
}

// Random bytes written to disk one block at a time, never held whole.
void writeRandomFile(const fs::path& path, std::uint64_t size)
{
    std::mt19937_64 random(20261217);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block) word = random();
        const auto count = std::min<std::uint64_t>(block.size() * sizeof(std::uint64_t), size - written);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
    if (!out) throw std::runtime_error("could not write " + path.string());
}

void expectSameFiles(const fs::path& a, const fs::path& b)
{
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    for (;;) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(left.gcount())) != 0) {
            throw std::runtime_error(a.string() + " and " + b.string() + " differ");
        }
        if (!left) return;
    }
}

// VmRSS or VmHWM of this process, in bytes.
std::uint64_t memoryFigure(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Restarts the peak-resident figure at the current one.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Rate {
    double mbPerSecond = 0;
    std::uint64_t peakGrowth = 0;
};

class OurSide {
public:
    OurSide(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key)
        : strand_(asio::make_strand(SSHEngine::sharedGroup().executor()))
    {
        SSHConnectionOptions options;
        options.ciphers = kCipher;
        connection_ = testing::openLoggedIn(strand_, sshd.port(), fixtures::defaultLoginUser(), key.privateKey, options);
        channel_ = testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
        remote_ = std::make_shared<RemoteSFTPProvider>(channel_.client, "bench", "bench");
        local_ = std::make_shared<LocalFileProvider>("/", false);
    }
    ~OurSide()
    {
        testing::onStrand(strand_, [&] { connection_->close(); });
    }

    Rate upload(const fs::path& from, const fs::path& to) { return copy(local_, from, remote_, to); }
    Rate download(const fs::path& from, const fs::path& to) { return copy(remote_, from, local_, to); }

private:
    Rate copy(std::shared_ptr<FileProvider> source, const fs::path& from, std::shared_ptr<FileProvider> dest,
              const fs::path& to)
    {
        const std::uint64_t size = fs::file_size(from);
        const std::uint64_t before = memoryFigure("VmRSS");
        resetPeakMemory();
        const auto start = Clock::now();
        CopyEnds ends{std::move(source), from.string(), std::move(dest), to.string(), 0};
        const CopyOutcome outcome =
            testing::runOn(caller_, copyThroughPipe(std::move(ends), std::make_shared<ChunkPipe>(), nullptr));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (outcome.error) std::rethrow_exception(outcome.error);
        if (fs::file_size(to) != size) throw std::runtime_error("short copy to " + to.string());
        const std::uint64_t peak = memoryFigure("VmHWM");
        return {static_cast<double>(size) / 1e6 / seconds, peak > before ? peak - before : 0};
    }

    SSHStrand strand_;
    SSHStrand caller_ = asio::make_strand(SSHEngine::sharedGroup().executor());
    std::shared_ptr<SSHConnection> connection_;
    SSHSession::SFTPChannel channel_;
    std::shared_ptr<FileProvider> remote_;
    std::shared_ptr<FileProvider> local_;
};

// One `sftp -b` run of a single put or get; answers MB/s.
double throughSftp(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const fs::path& batchFolder,
                   const std::string& command, std::uint64_t size, const std::vector<std::string>& tuning)
{
    const fs::path batch = batchFolder / "batch";
    std::ofstream(batch, std::ios::trunc) << command << "\n";
    std::vector<std::string> argv{"sftp", "-q", "-b", batch.string(), "-c", kCipher, "-i", key.privateKey.string()};
    for (const auto& option : sshd.clientOptions()) argv.push_back(option);
    argv.insert(argv.end(), tuning.begin(), tuning.end());
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    const auto start = Clock::now();
    const auto result = fixtures::runProcess(argv, {}, {}, std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.exitCode != 0) throw std::runtime_error("sftp failed: " + fixtures::describe(result));
    return static_cast<double>(size) / 1e6 / seconds;
}

void printRatio(const std::string& name, double ours, double reference)
{
    std::printf("ratio %s ours=%.1f reference=%.1f unit=MB/s ratio=%.2f better=higher\n", name.c_str(), ours, reference,
                ours / reference);
    std::fflush(stdout);
}

}  // namespace

int main()
{
    try {
        const std::uint64_t size = payloadBytes();
        fixtures::SshdFixture sshd;
        const auto key = sshd.generateClientKey();
        sshd.authorizeKey(key);
        fixtures::TempDir folder("orrindel-sftp-bench-");
        ::chmod(folder.path().c_str(), 0777);
        const fs::path original = folder / "original";
        const fs::path remote = folder / "remote";
        const fs::path back = folder / "back";
        writeRandomFile(original, size);
        std::printf("payload %.1f MiB, cipher %s\n", static_cast<double>(size) / (1 << 20), kCipher);

        const std::vector<std::string> defaults;
        const std::vector<std::string> tuned{"-B", "32768", "-R", "64"};
        const std::string put = "put " + original.string() + " " + remote.string();
        const std::string get = "get " + remote.string() + " " + back.string();

        Rate bestUp;
        Rate bestDown;
        double sftpUp = 0, sftpUpTuned = 0, sftpDown = 0, sftpDownTuned = 0;
        for (int round = 1; round <= kRounds; ++round) {
            OurSide ours(sshd, key);
            const Rate up = ours.upload(original, remote);
            expectSameFiles(original, remote);
            const Rate down = ours.download(remote, back);
            expectSameFiles(original, back);
            const double up1 = throughSftp(sshd, key, folder.path(), put, size, defaults);
            const double up2 = throughSftp(sshd, key, folder.path(), put, size, tuned);
            const double down1 = throughSftp(sshd, key, folder.path(), get, size, defaults);
            const double down2 = throughSftp(sshd, key, folder.path(), get, size, tuned);
            std::printf("round %d upload:   ours %.1f MB/s (peak +%.1f MiB), sftp %.1f MB/s, sftp -B 32768 -R 64 %.1f MB/s\n",
                        round, up.mbPerSecond, static_cast<double>(up.peakGrowth) / (1 << 20), up1, up2);
            std::printf("round %d download: ours %.1f MB/s (peak +%.1f MiB), sftp %.1f MB/s, sftp -B 32768 -R 64 %.1f MB/s\n",
                        round, down.mbPerSecond, static_cast<double>(down.peakGrowth) / (1 << 20), down1, down2);
            std::fflush(stdout);
            bestUp.mbPerSecond = std::max(bestUp.mbPerSecond, up.mbPerSecond);
            bestUp.peakGrowth = std::max(bestUp.peakGrowth, up.peakGrowth);
            bestDown.mbPerSecond = std::max(bestDown.mbPerSecond, down.mbPerSecond);
            bestDown.peakGrowth = std::max(bestDown.peakGrowth, down.peakGrowth);
            sftpUp = std::max(sftpUp, up1);
            sftpUpTuned = std::max(sftpUpTuned, up2);
            sftpDown = std::max(sftpDown, down1);
            sftpDownTuned = std::max(sftpDownTuned, down2);
        }
        std::printf("peak buffered (largest resident growth during one transfer): upload %.1f MiB, "
                    "download %.1f MiB, for a %.1f MiB file\n",
                    static_cast<double>(bestUp.peakGrowth) / (1 << 20), static_cast<double>(bestDown.peakGrowth) / (1 << 20),
                    static_cast<double>(size) / (1 << 20));
        printRatio("sftp-upload", bestUp.mbPerSecond, sftpUpTuned);
        printRatio("sftp-upload-defaults", bestUp.mbPerSecond, sftpUp);
        printRatio("sftp-download", bestDown.mbPerSecond, sftpDown);
        printRatio("sftp-download-tuned", bestDown.mbPerSecond, sftpDownTuned);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sftp_transfer_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
