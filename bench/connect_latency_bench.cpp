// Connect latency against one sshd with one Ed25519 key: our session from
// connect() until the shell is ready, directly and through one jump hop,
// beside OpenSSH's `ssh -tt host true` and `ssh -J jump host true`, rounds
// interleaved (the reference first in every other round) so both sides see
// the same machine load. Both sides use the same key exchange: sshd offers
// only curve25519-sha256, which libssh and ssh both know (ssh would
// otherwise pick sntrup761x25519-sha512, which libssh lacks), and ssh's
// configuration names it too. Prints medians and a ratio line per road.

#include "BenchRounds.hpp"

#include <SSHEngine/HostKeyPrompt.hpp>
#include <SSHEngine/HostKeyVerifier.hpp>
#include <SSHEngine/KnownHostStore.hpp>
#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/keys/LibsshKey.hpp>
#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/SshdFixture.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr const char* kJumpAlias = "bench-jump";
constexpr const char* kKeyExchange = "curve25519-sha256";

// Trusts the one sshd's key on first sight and remembers it, as the vault
// would after the user's first answer.
class RememberingStore final : public KnownHostStore {
public:
    asio::awaitable<std::optional<KnownHostEntry>> lookup(std::string hostname, std::int64_t port,
                                                           std::string keyType) override
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.hostname == hostname && entry.port == port && entry.keyType == keyType) co_return entry;
        }
        co_return std::nullopt;
    }
    asio::awaitable<void> save(KnownHostEntry entry) override
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        co_return;
    }
    asio::awaitable<void> update(KnownHostEntry) override { co_return; }

private:
    std::mutex mutex_;
    std::vector<KnownHostEntry> entries_;
};

class Trusting final : public HostKeyPrompt {
public:
    asio::awaitable<bool> confirmUnknownHost(std::string, std::string, std::string) override { co_return true; }
    asio::awaitable<bool> confirmChangedHostKey(std::string, std::string, std::string, std::string,
                                                std::string) override
    {
        co_return false;
    }
};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Bench {
public:
    Bench() : sshd_(pinnedServer())
    {
        key_ = sshd_.generateClientKey();
        sshd_.authorizeKey(key_);
        auto parsed = SSHPrivateKeyImporter::parse(readFile(key_.privateKey), std::nullopt);
        if (!toLibsshKey(parsed)) throw std::runtime_error("libssh refused the key");
        auth_ = std::make_unique<SSHAuth>(SSHAuth::privateKey(std::move(parsed)));
        writeClientConfig();
    }

    // From connect() until the shell is ready; the close is not timed.
    double ours(int jumpHops)
    {
        std::shared_ptr<SSHSession> chain;
        for (int hop = 0; hop <= jumpHops; ++hop) {
            ConnectionSpec spec{"127.0.0.1", sshd_.port(), user_, *auth_, 80, 24};
            // As with ssh -J, only the target runs a shell.
            spec.terminal = hop == jumpHops;
            chain = SSHSession::create(spec, verifier_, SSHEngine::sharedGroup(), chain, nullptr);
        }
        const auto start = Clock::now();
        asio::co_spawn(SSHEngine::sharedGroup().executor(), chain->connect(), asio::use_future).get();
        const double elapsed = millisecondsSince(start);
        asio::co_spawn(SSHEngine::sharedGroup().executor(), chain->disconnect(), asio::use_future).get();
        return elapsed;
    }

    // OpenSSH from its start until it has run `true` and exited.
    double reference(bool throughJump)
    {
        std::vector<std::string> argv{"ssh", "-F", config_.string(), "-tt"};
        if (throughJump) argv.insert(argv.end(), {"-J", user_ + "@" + kJumpAlias});
        argv.insert(argv.end(), {user_ + "@127.0.0.1", "true"});
        const auto start = Clock::now();
        const auto result = fixtures::runProcess(argv);
        const double elapsed = millisecondsSince(start);
        if (result.exitCode != 0) throw std::runtime_error("ssh failed: " + fixtures::describe(result));
        return elapsed;
    }

private:
    static fixtures::SshdConfig pinnedServer()
    {
        fixtures::SshdConfig config;
        config.options = {std::string("KexAlgorithms ") + kKeyExchange, "LogLevel INFO"};
        return config;
    }

    void writeClientConfig()
    {
        config_ = sshd_.directory() / "ssh_config";
        std::ofstream out(config_);
        // ssh refuses a jump host spelt like its target ("jumphost loop"):
        // the jump gets a name of its own for the same server.
        out << "Host " << kJumpAlias << "\n"
            << "  HostName 127.0.0.1\n"
            << "Host *\n"
            << "  Port " << sshd_.port() << "\n"
            << "  IdentityFile " << key_.privateKey.string() << "\n"
            << "  IdentitiesOnly yes\n"
            << "  UserKnownHostsFile " << sshd_.knownHostsFile().string() << "\n"
            << "  GlobalKnownHostsFile /dev/null\n"
            << "  StrictHostKeyChecking yes\n"
            << "  BatchMode yes\n"
            << "  KexAlgorithms " << kKeyExchange << "\n"
            << "  LogLevel ERROR\n";
        if (!out) throw std::runtime_error("cannot write " + config_.string());
    }

    fixtures::SshdFixture sshd_;
    fixtures::KeyPair key_;
    std::string user_ = fixtures::defaultLoginUser();
    std::unique_ptr<SSHAuth> auth_;
    HostKeyVerifier verifier_{std::make_shared<RememberingStore>(), std::make_shared<Trusting>(),
                              [] { return std::string("BENCH-HOST"); }};
    std::filesystem::path config_;
};

void report(const char* name, const char* road, const char* tool, const std::vector<double>& ours,
            const std::vector<double>& reference)
{
    const double ourMedian = bench::median(ours);
    const double referenceMedian = bench::median(reference);
    std::printf("%-9s ours %7.1f ms   %-28s %7.1f ms\n", road, ourMedian, tool, referenceMedian);
    bench::printRatio(name, ourMedian, referenceMedian, "ms", bench::Better::lower);
}

}  // namespace

int main()
{
    try {
        Bench bench;
        // One of each first, untimed: sshd's and the page cache's first-use
        // costs are not the connect's.
        bench.ours(1);
        bench.reference(true);

        std::vector<double> oursDirect, oursJump, referenceDirect, referenceJump;
        orrindel::bench::interleave(
            kRounds,
            [&](int) {
                oursDirect.push_back(bench.ours(0));
                oursJump.push_back(bench.ours(1));
            },
            [&](int) {
                referenceDirect.push_back(bench.reference(false));
                referenceJump.push_back(bench.reference(true));
            });
        std::printf("connect latency, median of %d rounds (ours: until the shell is ready)\n", kRounds);
        report("connect-direct", "direct", "ssh -tt host true", oursDirect, referenceDirect);
        report("connect-jump", "one jump", "ssh -J jump -tt host true", oursJump, referenceJump);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "connect_latency_bench: %s\n", error.what());
        return 1;
    }
}
