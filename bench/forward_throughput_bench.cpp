// Pushes 1 GiB through one direct-tcpip channel to a local sink, through our
// bridge and through OpenSSH's `ssh -N -L`, against the same sshd with the
// same cipher, in interleaved rounds, and prints MB/s for both with a ratio
// line of the medians per cipher.

#include "BenchFiles.hpp"
#include "BenchRounds.hpp"

#include <SSHEngine/ChannelBridge.hpp>
#include <SSHEngine/LocalStream.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/TunnelStats.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/ChildProcess.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/SshdFixture.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orrindel;
using bench::loopbackPair;
using Clock = std::chrono::steady_clock;

// Must stay a multiple of kWriteChunk, because push sends whole chunks and then expects exactly
// this count: 1,073,741,824 bytes are 1024 writes of 1 MiB.
constexpr std::uint64_t kPayload = 1ull << 30;
constexpr std::size_t kWriteChunk = 1u << 20;
constexpr int kRounds = 3;

// Counts what each accepted connection delivers and tells when one has ended.
class Sink {
public:
    Sink() : server_([this](int fd) { drain(fd); }) {}

    std::uint16_t port() const { return server_.port(); }

    // Waits for the next connection to end; answers its byte count.
    std::uint64_t awaitConnectionEnd()
    {
        std::unique_lock lock(mutex_);
        // The predicate also covers a connection that ended before this call. Counts come out in
        // the order the connections ended, so a caller gets its own count only while one transfer
        // runs at a time.
        ended_.wait(lock, [this] { return !finished_.empty(); });
        const auto count = finished_.front();
        finished_.erase(finished_.begin());
        return count;
    }

private:
    void drain(int fd)
    {
        // Local to the call, so the counts of different connections cannot mix. The mutex is taken
        // only once the stream has ended and is not held during the transfer.
        std::atomic<std::uint64_t> total{0};
        testing::drainUntilEof(fd, total);
        std::lock_guard lock(mutex_);
        finished_.push_back(total.load());
        ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::uint64_t> finished_;
    // Declared last on purpose: it is built after the mutex, condition and list that drain uses,
    // and destroyed before them.
    testing::LoopbackServer server_;
};

// Writes the payload into `fd`, ends its sending side and answers the MB/s
// from the first write until the sink has seen the end.
double push(int fd, Sink& sink)
{
    // Filled once before the clock starts and sent again on each pass, so preparing data is not
    // timed.
    const std::vector<std::uint8_t> chunk(kWriteChunk, 0x5a);
    const auto start = Clock::now();
    for (std::uint64_t sent = 0; sent < kPayload; sent += kWriteChunk) {
        testing::writeAll(fd, chunk);
    }
    ::shutdown(fd, SHUT_WR);
    // Returns only because the shutdown above passes an end of stream on to the sink. Waiting for
    // it keeps bytes still sitting in socket buffers or in the tunnel from counting as delivered.
    const auto received = sink.awaitConnectionEnd();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (received != kPayload) {
        throw std::runtime_error("the sink received " + std::to_string(received) + " bytes");
    }
    // MB here means 10^6 bytes, so 1 GiB in 2 seconds gives about 536.9 MB/s.
    return static_cast<double>(kPayload) / 1e6 / seconds;
}

double throughOurs(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const std::string& cipher, Sink& sink)
{
    auto strand = asio::make_strand(SSHEngine::sharedGroup().executor());
    SSHConnectionOptions options;
    options.ciphers = cipher;
    auto connection = testing::openLoggedIn(strand, sshd.port(), fixtures::defaultLoginUser(), key.privateKey, options);
    // push writes to client while the bridge reads from accepted, so our side is fed through a
    // loopback socket just as ssh is. Only client is closed here; accepted is handed to
    // adoptStreamSocket.
    auto [client, accepted] = loopbackPair();
    auto stats = std::make_shared<TunnelStats>();
    // Comes back once the bridge is set up, not when it ends, since the data is written only
    // afterwards. Login and channel opening thus stay outside the time push measures.
    testing::runOn(strand, bridgeDirectTCPIP(connection, adoptStreamSocket(strand, accepted), "127.0.0.1",
                                             sink.port(), stats));
    const double rate = push(client, sink);
    ::close(client);
    // Closing is run on the strand the connection works on, so it cannot overlap the connection's
    // other handlers there.
    testing::onStrand(strand, [&] { connection->close(); });
    // A second check besides the sink's count: the tunnel's own counter must match the payload to
    // the byte.
    if (stats->snapshot().bytesUp != static_cast<std::int64_t>(kPayload)) throw std::runtime_error("bytesUp");
    return rate;
}

double throughOpenSSH(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const std::string& cipher,
                      Sink& sink)
{
    const auto localPort = fixtures::findFreeLoopbackPort();
    std::vector<std::string> argv{"ssh"};
    for (auto& option : sshd.clientOptions()) argv.push_back(option);
    // -L stands last because its value is the next argument pushed. ExitOnForwardFailure makes ssh
    // exit if it cannot bind the port, which the loop below notices, and BatchMode keeps it from
    // stopping at a prompt.
    for (const std::string option : {"-N", "-o", "ExitOnForwardFailure=yes", "-o", "BatchMode=yes", "-c", cipher.c_str(),
                                     "-i", key.privateKey.c_str(), "-L"}) {
        argv.push_back(option);
    }
    argv.push_back("127.0.0.1:" + std::to_string(localPort) + ":127.0.0.1:" + std::to_string(sink.port()));
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    fixtures::ChildProcess ssh(argv);
    int client = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    // ssh -N does not announce that it is listening, so the connection is retried every 20 ms
    // until it succeeds, ssh has exited or 15 seconds have passed. Refused attempts never reach
    // the sink, and the one that succeeds carries the payload.
    while (client < 0) {
        try {
            client = testing::connectLoopback(localPort);
        } catch (const std::system_error&) {
            if (!ssh.running() || Clock::now() > deadline) throw std::runtime_error("ssh -L did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const double rate = push(client, sink);
    ::close(client);
    return rate;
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
        // Shared by all ciphers and both sides. This works because the transfers run one after
        // another and each takes its own count back out.
        Sink sink;
        for (const std::string cipher : {"aes128-gcm@openssh.com", "chacha20-poly1305@openssh.com"}) {
            std::vector<double> ours, reference;
            // Each callback does one full transfer with its own login. Rounds are numbered from 0,
            // hence the + 1 when printing.
            bench::interleave(
                kRounds,
                [&](int round) {
                    ours.push_back(throughOurs(sshd, key, cipher, sink));
                    std::printf("%s round %d: ours %.1f MB/s\n", cipher.c_str(), round + 1, ours.back());
                },
                [&](int round) {
                    reference.push_back(throughOpenSSH(sshd, key, cipher, sink));
                    std::printf("%s round %d: ssh -N -L %.1f MB/s\n", cipher.c_str(), round + 1, reference.back());
                });
            std::printf("%s, median of %d rounds: ours %.1f MB/s, ssh -N -L %.1f MB/s\n", cipher.c_str(), kRounds,
                        bench::median(ours), bench::median(reference));
            // Any cipher not starting with aes128 gets the chacha20 name, so adding one to the
            // list needs a name of its own here.
            const std::string name = cipher.starts_with("aes128") ? "forward-aes128-gcm" : "forward-chacha20-poly1305";
            bench::printRatio(name, bench::median(ours), bench::median(reference), "MB/s", bench::Better::higher);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "forward_throughput_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
