// Our local forward against `ssh -N -L` (1 GiB to a sink that answers its
// byte count), and our SOCKS5 forward against `ssh -N -D` (200 sequential
// HTTP fetches by one curl process), both against the same sshd with the
// same cipher. Prints MB/s and fetches/s with a ratio line for each.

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

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kPayload = 1ull << 30;
constexpr std::size_t kWriteChunk = 1u << 20;
constexpr int kFetches = 200;
constexpr int kRounds = 2;
const std::string kCipher = "aes128-gcm@openssh.com";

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
    const auto start = Clock::now();
    for (std::uint64_t sent = 0; sent < kPayload; sent += kWriteChunk) testing::writeAll(fd, chunk);
    ::shutdown(fd, SHUT_WR);
    const Bytes reply = testing::readAll(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    if (std::string(reply.begin(), reply.end()) != "received " + std::to_string(kPayload)) {
        throw std::runtime_error("the sink answered \"" + std::string(reply.begin(), reply.end()) + "\"");
    }
    return static_cast<double>(kPayload) / 1e6 / seconds;
}

// 200 fetches by one curl process through the SOCKS5 proxy on `proxyPort`.
double fetchThrough(std::uint16_t proxyPort, std::uint16_t httpPort)
{
    std::vector<std::string> argv{"curl", "-sS", "--max-time", "120", "--socks5",
                                  "127.0.0.1:" + std::to_string(proxyPort)};
    const std::string url = "http://127.0.0.1:" + std::to_string(httpPort) + "/";
    for (int i = 0; i < kFetches; ++i) argv.push_back(url);
    const auto start = Clock::now();
    const auto result = fixtures::runProcess(argv);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.exitCode != 0) throw std::runtime_error("curl: " + fixtures::describe(result));
    return kFetches / seconds;
}

// OpenSSH's client with one forward option (-L or -D), ready once its
// local port accepts.
fixtures::ChildProcess startOpenSSH(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key,
                                    const std::string& forwardOption, const std::string& forward,
                                    std::uint16_t localPort)
{
    std::vector<std::string> argv{"ssh"};
    for (auto& option : sshd.clientOptions()) argv.push_back(option);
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
        try {
            ::close(testing::connectLoopback(localPort));
            return ssh;
        } catch (const std::system_error&) {
            if (!ssh.running() || Clock::now() > deadline) throw std::runtime_error("ssh " + forwardOption + " did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void printRatio(const char* name, double ours, double reference, const char* unit)
{
    std::printf("ratio %s ours=%.1f reference=%.1f unit=%s ratio=%.2f better=higher\n", name, ours, reference, unit,
                ours / reference);
    std::fflush(stdout);
}

}  // namespace

int main()
{
    try {
        fixtures::SshdFixture sshd;
        const auto key = sshd.generateClientKey();
        sshd.authorizeKey(key);
        auto strand = asio::make_strand(SSHEngine::sharedGroup().executor());
        SSHConnectionOptions options;
        options.ciphers = kCipher;
        auto connection =
            testing::openLoggedIn(strand, sshd.port(), fixtures::defaultLoginUser(), key.privateKey, options);

        testing::LoopbackServer sink(testing::replyCountAfterEof);
        LocalForwarder local(connection, SSHEngine::sharedGroup(), "127.0.0.1", 0, "127.0.0.1", sink.port());
        await(local.start());
        double ours = 0;
        double reference = 0;
        for (int round = 0; round < kRounds; ++round) {
            const double oursNow = pushThrough(*local.boundPort());
            const auto port = fixtures::findFreeLoopbackPort();
            auto ssh = startOpenSSH(sshd, key, "-L",
                                    "127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" + std::to_string(sink.port()),
                                    port);
            const double referenceNow = pushThrough(port);
            std::printf("local forward round %d: ours %.1f MB/s, ssh -N -L %.1f MB/s\n", round + 1, oursNow,
                        referenceNow);
            ours = std::max(ours, oursNow);
            reference = std::max(reference, referenceNow);
        }
        printRatio("local-forward-aes128-gcm", ours, reference, "MB/s");
        await(local.stop());

        testing::HttpResponder http(AF_INET, "ok");
        DynamicForwarder socks(connection, SSHEngine::sharedGroup(), "127.0.0.1", 0);
        await(socks.start());
        const auto socksPort = fixtures::findFreeLoopbackPort();
        auto sshD = startOpenSSH(sshd, key, "-D", "127.0.0.1:" + std::to_string(socksPort), socksPort);
        ours = 0;
        reference = 0;
        for (int round = 0; round < kRounds; ++round) {
            const double oursNow = fetchThrough(*socks.boundPort(), http.port());
            const double referenceNow = fetchThrough(socksPort, http.port());
            std::printf("socks fetches round %d: ours %.1f/s, ssh -N -D %.1f/s\n", round + 1, oursNow, referenceNow);
            ours = std::max(ours, oursNow);
            reference = std::max(reference, referenceNow);
        }
        printRatio("socks-fetch", ours, reference, "fetches/s");
        await(socks.stop());
        testing::onStrand(strand, [&] { connection->close(); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "socks_forward_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
