// Our local forward against `ssh -N -L` (1 GiB to a sink that counts the
// bytes and answers the count), and our SOCKS5 forward against `ssh -N -D`
// (HTTP fetches by curl, each through a new proxied connection), both against
// the same sshd with the same cipher, in interleaved rounds. Prints MB/s and
// fetches/s per round, the medians with a ratio line for each, and for the
// fetches the 99th percentile and the slowest of all, and the CPU time each
// fetch cost: this process's (forwarder and the HTTP responder both sides
// use) plus, for the reference, ssh's.

#include "BenchRounds.hpp"

#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/forwarding/DynamicForwarder.hpp>
#include <SSHEngine/forwarding/LocalForwarder.hpp>
#include <tests/SSHEngine/forwarding/HttpResponder.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/ChildProcess.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/SshdFixture.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;

// Must stay a multiple of kWriteChunk. pushThrough sends whole chunks, 1,024 of them here, and
// then expects the sink to report exactly this number.
constexpr std::uint64_t kPayload = 1ull << 30;
constexpr std::size_t kWriteChunk = 1u << 20;
constexpr int kForwardRounds = 3;
constexpr int kFetchRounds = 4;
constexpr int kFetchesPerRound = 100;
// No fetch should take longer on a quiet machine.
constexpr double kSlowFetchMs = 20;
// Given to our connection through its options and to ssh through -c, so neither side negotiates a
// different cipher.
const std::string kCipher = "aes128-gcm@openssh.com";

// Blocks the calling thread until the coroutine ends and rethrows its exception. Call it from a
// thread outside the executor, as main does; a thread of the executor could end up waiting for
// work that it has to run itself.
template <class T>
T await(asio::awaitable<T> work)
{
    return asio::co_spawn(SSHEngine::sharedGroup().executor(), std::move(work), asio::use_future).get();
}

// Writes the payload into a connection to `port`, ends its sending side and
// answers the MB/s until the sink's count has come back.
double pushThrough(std::uint16_t port)
{
    const int fd = testing::connectLoopback(port);
    const std::vector<std::uint8_t> chunk(kWriteChunk, 0x5a);
    // The clock starts after connecting and filling the buffer, so only the transfer is timed.
    const auto start = Clock::now();
    for (std::uint64_t sent = 0; sent < kPayload; sent += kWriteChunk) testing::writeAll(fd, chunk);
    ::shutdown(fd, SHUT_WR);
    // The answer comes only after the sink has seen the end of the data. Waiting for it makes the
    // time cover delivery through the tunnel; stopping after the last write would leave out bytes
    // still in socket buffers.
    const Bytes reply = testing::readAll(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    // A lost or repeated byte changes the count, so a broken transfer throws instead of yielding a
    // rate.
    if (std::string(reply.begin(), reply.end()) != "received " + std::to_string(kPayload)) {
        throw std::runtime_error("the sink answered \"" + std::string(reply.begin(), reply.end()) + "\"");
    }
    // These are decimal megabytes: 1 GiB in 2 seconds gives about 537 MB/s.
    return static_cast<double>(kPayload) / 1e6 / seconds;
}

// The milliseconds of each of kFetchesPerRound fetches by one curl process
// through the SOCKS5 proxy on `proxyPort`, as curl timed them.
std::vector<double> fetchThrough(std::uint16_t proxyPort, std::uint16_t httpPort)
{
    // The doubled backslash passes a literal \n to curl, which expands it itself and so prints one
    // time per line.
    std::vector<std::string> argv{"curl", "-sS", "--max-time", "120", "--socks5",
                                  "127.0.0.1:" + std::to_string(proxyPort), "-w", "%{time_total}\\n"};
    const std::string url = "http://127.0.0.1:" + std::to_string(httpPort) + "/";
    // curl pairs each -o with one URL, so the option is repeated. A URL without it would send its
    // body to standard output, among the times parsed below.
    for (int i = 0; i < kFetchesPerRound; ++i) argv.insert(argv.end(), {"-o", "/dev/null", url});
    const auto result = fixtures::runProcess(argv);
    if (result.exitCode != 0) throw std::runtime_error("curl: " + fixtures::describe(result));
    std::vector<double> milliseconds;
    std::istringstream lines(result.out);
    // curl reports seconds, so 0.0123 becomes 12.3 ms. Reading stops at the first text that is not
    // a number, and the count check below then catches the shortfall.
    for (double seconds = 0; lines >> seconds;) milliseconds.push_back(seconds * 1000);
    if (milliseconds.size() != static_cast<std::size_t>(kFetchesPerRound)) {
        throw std::runtime_error("curl timed " + std::to_string(milliseconds.size()) + " fetches");
    }
    return milliseconds;
}

// CPU seconds of this process so far.
double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of the running process `pid` so far (user and system).
double processCpuSeconds(pid_t pid)
{
    // Relies on the /proc file system of Linux.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends with the last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks per second, 250
        // ticks are 2.5 seconds.
        if (index == 14 || index == 15) ticks += std::stod(field);
        if (index == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One curl process fetches one URL after another, so the sum of the times is the time spent
// fetching, without curl's own start. A hundred fetches of 5 ms sum to 500 ms and give 200 per
// second.
double fetchesPerSecond(const std::vector<double>& milliseconds)
{
    double total = 0;
    for (const double ms : milliseconds) total += ms;
    return static_cast<double>(milliseconds.size()) * 1000 / total;
}

// OpenSSH's client with one forward option (-L or -D), ready once its
// local port accepts.
fixtures::ChildProcess startOpenSSH(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key,
                                    const std::string& forwardOption, const std::string& forward,
                                    std::uint16_t localPort)
{
    std::vector<std::string> argv{"ssh"};
    for (auto& option : sshd.clientOptions()) argv.push_back(option);
    // BatchMode keeps ssh from waiting at a prompt nobody answers. ExitOnForwardFailure makes it
    // exit when it cannot set up the forward, which the loop below notices at once instead of
    // waiting for the deadline.
    for (const std::string option : {"-N", "-o", "ExitOnForwardFailure=yes", "-o", "BatchMode=yes", "-c",
                                     kCipher.c_str(), "-i", key.privateKey.c_str()}) {
        argv.push_back(option);
    }
    argv.push_back(forwardOption);
    argv.push_back(forward);
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    fixtures::ChildProcess ssh(argv);
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    for (;;) {
        // The probe connects to the forwarded port and closes again. With -L it also passes
        // through the tunnel, so the sink can see a connection that carries no data.
        try {
            ::close(testing::connectLoopback(localPort));
            return ssh;
        } catch (const std::system_error&) {
            // A refused connection just means not ready yet, so it is tried again every 20 ms,
            // until ssh has exited or 15 seconds have passed.
            if (!ssh.running() || Clock::now() > deadline) throw std::runtime_error("ssh " + forwardOption + " did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// Takes the fetches of all rounds together, 400 per side, as a single round of 100 says little
// about the slowest percent. The list must not be empty, since the maximum is dereferenced.
void describeFetches(const char* side, const std::vector<double>& milliseconds)
{
    const auto slow = std::count_if(milliseconds.begin(), milliseconds.end(), [](double ms) { return ms > kSlowFetchMs; });
    std::printf("%-10s %zu fetches: median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms, %ld over %.0f ms\n", side,
                milliseconds.size(), bench::median(milliseconds), bench::percentile(milliseconds, 0.99),
                *std::max_element(milliseconds.begin(), milliseconds.end()), static_cast<long>(slow), kSlowFetchMs);
}

}  // namespace

int main()
{
    try {
        fixtures::SshdConfig config;
        // sshd's debug log would cost both sides.
        config.options = {"LogLevel INFO"};
        fixtures::SshdFixture sshd(config);
        const auto key = sshd.generateClientKey();
        sshd.authorizeKey(key);
        // The connection works on this strand, and closing it at the end goes through the same
        // strand.
        auto strand = asio::make_strand(SSHEngine::sharedGroup().executor());
        SSHConnectionOptions options;
        options.ciphers = kCipher;
        auto connection =
            testing::openLoggedIn(strand, sshd.port(), fixtures::defaultLoginUser(), key.privateKey, options);

        testing::LoopbackServer sink(testing::replyCountAfterEof);
        // Port 0 lets the system choose a free port, so boundPort is read only after start has
        // finished. The sink has to exist first because its port is the target.
        LocalForwarder local(connection, SSHEngine::sharedGroup(), "127.0.0.1", 0, "127.0.0.1", sink.port());
        await(local.start());
        // ssh has to be told its port in advance, so a free one is looked up here, and the same
        // number is used for the readiness probe and the transfers.
        const auto forwardPort = fixtures::findFreeLoopbackPort();
        auto sshL = startOpenSSH(sshd, key, "-L",
                                 "127.0.0.1:" + std::to_string(forwardPort) + ":127.0.0.1:" + std::to_string(sink.port()),
                                 forwardPort);
        std::vector<double> ours, reference;
        // Alternating the sides spreads slow changes in the machine's load over both, where
        // running one side after the other would charge them to one.
        bench::interleave(
            kForwardRounds,
            [&](int round) {
                ours.push_back(pushThrough(*local.boundPort()));
                std::printf("local forward round %d: ours %.1f MB/s\n", round + 1, ours.back());
            },
            [&](int round) {
                reference.push_back(pushThrough(forwardPort));
                std::printf("local forward round %d: ssh -N -L %.1f MB/s\n", round + 1, reference.back());
            });
        std::printf("local forward, median of %d rounds: ours %.1f MB/s, ssh -N -L %.1f MB/s\n", kForwardRounds,
                    bench::median(ours), bench::median(reference));
        bench::printRatio("local-forward-aes128-gcm", bench::median(ours), bench::median(reference), "MB/s",
                          bench::Better::higher);
        await(local.stop());

        // The responder runs in this process, so its CPU time is part of both sides' figures and
        // does not favour either.
        testing::HttpResponder http(AF_INET, "ok");
        // Uses the SSH connection that is already logged in, so no fetch pays for a new login,
        // just as the running ssh keeps its own.
        DynamicForwarder socks(connection, SSHEngine::sharedGroup(), "127.0.0.1", 0);
        await(socks.start());
        const auto socksPort = fixtures::findFreeLoopbackPort();
        auto sshD = startOpenSSH(sshd, key, "-D", "127.0.0.1:" + std::to_string(socksPort), socksPort);
        std::vector<double> ourRates, referenceRates, ourFetches, referenceFetches, ourCpu, referenceCpu;
        bench::interleave(
            kFetchRounds,
            [&](int round) {
                const double before = ownCpuSeconds();
                const auto fetches = fetchThrough(*socks.boundPort(), http.port());
                // CPU time of the round spread over its fetches: 0.05 seconds over 100 fetches is
                // 0.5 ms each.
                ourCpu.push_back((ownCpuSeconds() - before) * 1000 / kFetchesPerRound);
                ourRates.push_back(fetchesPerSecond(fetches));
                // Single times are kept besides the round's rate, because percentiles need the
                // fetches themselves.
                ourFetches.insert(ourFetches.end(), fetches.begin(), fetches.end());
                std::printf("socks fetches round %d: ours %.1f/s, %.3f CPU ms per fetch\n", round + 1,
                            ourRates.back(), ourCpu.back());
            },
            [&](int round) {
                // The ssh process does the forwarding here, so its time is added to ours in both
                // readings. curl and sshd are separate processes and count for neither side.
                const double before = ownCpuSeconds() + processCpuSeconds(sshD.pid());
                const auto fetches = fetchThrough(socksPort, http.port());
                referenceCpu.push_back((ownCpuSeconds() + processCpuSeconds(sshD.pid()) - before) * 1000 /
                                       kFetchesPerRound);
                referenceRates.push_back(fetchesPerSecond(fetches));
                referenceFetches.insert(referenceFetches.end(), fetches.begin(), fetches.end());
                std::printf("socks fetches round %d: ssh -N -D %.1f/s, %.3f CPU ms per fetch\n", round + 1,
                            referenceRates.back(), referenceCpu.back());
            });
        std::printf("socks fetches, median of %d rounds of %d: ours %.1f/s, ssh -N -D %.1f/s (curl's own times)\n",
                    kFetchRounds, kFetchesPerRound, bench::median(ourRates), bench::median(referenceRates));
        describeFetches("ours", ourFetches);
        describeFetches("ssh -N -D", referenceFetches);
        bench::printRatio("socks-fetch", bench::median(ourRates), bench::median(referenceRates), "fetches/s",
                          bench::Better::higher);
        // CPU cost and the 99th percentile are better when lower, unlike the rates, so the
        // direction is passed along with each ratio.
        bench::printRatio("socks-fetch-cpu", bench::median(ourCpu), bench::median(referenceCpu), "CPU-ms/fetch",
                          bench::Better::lower, 3);
        bench::printRatio("socks-fetch-p99", bench::percentile(ourFetches, 0.99),
                          bench::percentile(referenceFetches, 0.99), "ms", bench::Better::lower, 2);
        // The forwarder is stopped while its connection is still open, and the connection is
        // closed last.
        await(socks.stop());
        testing::onStrand(strand, [&] { connection->close(); });
    } catch (const std::exception& error) {
        // Setup errors, failed fetches and wrong byte counts all end here with exit code 1. A slow
        // result alone does not fail the run.
        std::fprintf(stderr, "socks_forward_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
