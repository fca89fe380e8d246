// The forwarding service against OpenSSH's client.
//
// Bring-up: 50 rules on 10 hosts (3 local, 1 SOCKS and 1 remote each), from
// the first reconcile after the database hand-over until every one of the
// 50 has carried an HTTP round trip, against 10 `ssh -N` processes with the
// same -L/-D/-R options started together. Restore: a forward whose
// connection a relay cuts, from the cut until it carries again, against
// `ssh -N -L` restarted by a shell loop one second after it ends. All
// against one sshd, in interleaved rounds; prints each round, the medians
// and a ratio line for each.

#include "BenchRounds.hpp"

#include <app/forwarding/ForwardingService.hpp>
#include <app/forwarding/HostForward.hpp>
#include <app/platform/GuiExecutor.hpp>

#include <SSHEngine/SSHEngine.hpp>
#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>
#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>
#include <tests/SSHEngine/forwarding/HttpResponder.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/ChildProcess.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/ProcessTree.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TcpRelay.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;

// Each Bench method times one client, ours or OpenSSH's: it picks ports, starts a clock and hands
// probes to untilAllCarry, which repeats real HTTP requests until each rule has answered. All
// rounds share one sshd, one responder and one client key. In our bring-up the service needs the
// Qt thread, so the probing runs on a second thread while the main one pumps events; in our
// restore the forward lives on its own io_context thread and the main thread probes. main pairs
// the methods, turns their seconds into milliseconds and prints the medians. A wait that runs out
// throws, which ends the bench with status 1.
constexpr int kHosts = 10;
constexpr int kBringupRounds = 3;
constexpr int kRestoreRounds = 3;
constexpr const char* kBody = "round trip";
// The longest a wait may go on. It is compared only between passes or tries, so a slow pass can
// overrun it a little.
constexpr auto kLimit = std::chrono::seconds(60);

// One rule the bring-up waits for: where a client connects, and whether it
// speaks SOCKS5 there first.
struct Probe {
    std::uint16_t port = 0;
    bool socks = false;
};

// send may take only part of the bytes, so the loop goes on from the offset reached. MSG_NOSIGNAL
// makes a write to a closed connection return an error; the SIGPIPE it would otherwise raise would
// end the bench, and here connections are cut on purpose.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Asks for no more than is still missing, so bytes that follow the wanted reply stay in the socket
// for the next read. End of stream, an error and a timeout all give false.
bool receiveExactly(int fd, std::size_t count, std::string& into) {
    into.clear();
    while (into.size() < count) {
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - into.size()), 0);
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// An HTTP request through `probe` to the responder on `webPort`; true when
// its body came back.
bool roundTrip(const Probe& probe, std::uint16_t webPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Two seconds for each send or receive. A forward that accepts a connection but never answers
    // then fails this probe, and the caller can try again; without the limit it would hold up the
    // whole wait.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(probe.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    std::string reply;
    if (ok && probe.socks) {
        const std::string request{5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(webPort >> 8),
                                  static_cast<char>(webPort & 0xff)};
        // The request goes out only after the server has picked its method. Both replies, 2 and 10
        // bytes long, carry their verdict in the second byte: 0 means no authentication in the
        // first and success in the second. Both must be read in full, or their rest would be taken
        // for HTTP.
        ok = sendAll(fd, request.substr(0, 3)) && receiveExactly(fd, 2, reply) && reply[1] == 0 &&
             sendAll(fd, request.substr(3)) && receiveExactly(fd, 10, reply) && reply[1] == 0;
    }
    if (ok) ok = sendAll(fd, "GET / HTTP/1.0\r\n\r\n");
    std::string answer;
    // The request is HTTP/1.0, so the end of the answer is the peer closing. A timeout or reset
    // leaves the loop the same way and does not clear ok; whether the body was found decides the
    // result.
    while (ok) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok && answer.find(kBody) != std::string::npos;
}

// Seconds from `start` until every probe has carried a round trip.
double untilAllCarry(std::vector<Probe> pending, std::uint16_t webPort, Clock::time_point start) {
    // A probe that has carried once is not tried again. The result is thus the moment the last
    // rule first carried, not a proof that all of them carry at the same time.
    while (!pending.empty()) {
        if (Clock::now() - start > kLimit) throw std::runtime_error(std::to_string(pending.size()) + " rules never carried");
        std::vector<Probe> left;
        for (const Probe& probe : pending) {
            // Probes go one after another, so the time includes the round trips themselves, for
            // ours and the reference alike.
            if (!roundTrip(probe, webPort)) left.push_back(probe);
        }
        pending = std::move(left);
        // Gives the clients time to get on between passes. It is skipped once nothing is pending,
        // so it adds nothing after the last success.
        if (!pending.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits until the forward on `port` no longer carries (its connection was
// cut and its listener closed).
void untilCut(std::uint16_t port, std::uint16_t webPort) {
    const auto start = Clock::now();
    // Without this wait the next probe could still pass over the old connection, and the restore
    // would seem to take almost no time. One failed round trip is enough to end it.
    while (roundTrip({port, false}, webPort)) {
        if (Clock::now() - start > kLimit) throw std::runtime_error("the cut never reached the forward");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The rules of one round: fresh ports for every host.
struct HostPorts {
    // Three local ports, one SOCKS and one remote make 5 rules a host, 50 for the 10 hosts.
    std::uint16_t local[3];
    std::uint16_t socks;
    std::uint16_t remote;
};

std::vector<HostPorts> freshPorts() {
    std::vector<HostPorts> hosts(kHosts);
    for (HostPorts& host : hosts) {
        for (auto& port : host.local) port = fixtures::findFreeLoopbackPort();
        host.socks = fixtures::findFreeLoopbackPort();
        host.remote = fixtures::findFreeLoopbackPort();
    }
    return hosts;
}

// Remote rules are probed like local ones: sshd runs on this machine, so the port it opens for
// them is on the same loopback address.
std::vector<Probe> probesOf(const std::vector<HostPorts>& hosts) {
    std::vector<Probe> probes;
    for (const HostPorts& host : hosts) {
        for (const auto port : host.local) probes.push_back({port, false});
        probes.push_back({host.socks, true});
        probes.push_back({host.remote, false});
    }
    return probes;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds the servers both sides are measured against, so a difference between figures comes from
// the clients. Each measuring method returns seconds and takes down its own clients before it
// returns a figure.
class Bench {
public:
    Bench()
        : sshd_([] {
              fixtures::SshdConfig config;
              // Ten clients log in at once. By default sshd starts refusing some connections when
              // ten are still unauthenticated, which would add retries or failures to the figures.
              config.options = {"MaxStartups 100", "MaxSessions 100"};
              return config;
          }()),
          web_(AF_INET, kBody) {
        key_ = sshd_.generateClientKey();
        sshd_.authorizeKey(key_);
    }

    double oursBringup() {
        // Declared before the database and the service, so it is destroyed after them and the
        // vault's file outlives its users.
        fixtures::TempDir folder("orrindel-forwarding-bench-");
        VaultDatabase database(folder / "vault.db", benchKey());
        const auto hosts = freshPorts();
        // Done before the clock starts: writing the records is not part of the bring-up.
        storeVault(database, hosts);
        ForwardingService service;
        service.setDatabase(database);
        const auto start = Clock::now();
        // This only launches the reconcile. Its work on the Qt thread gets its turns in the
        // processEvents loop below.
        spawnOnGui(&service, service.reconcile());
        std::atomic<bool> done{false};
        double seconds = 0;
        std::exception_ptr failure;
        // Probing blocks in socket calls, which on the Qt thread would starve the service it waits
        // for. seconds and failure need no lock: the checker writes them before it sets done, and
        // they are read only after the join.
        std::thread checker([&] {
            try {
                seconds = untilAllCarry(probesOf(hosts), web_.port(), start);
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is kept
                // and thrown again on the main thread.
                failure = std::current_exception();
            }
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        checker.join();
        // Sessions end through further events, so the loop after this call keeps pumping until
        // none is left. Only then may the service and the database go out of scope.
        service.stopAll();
        while (!service.sessions().empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Comes after the teardown, so a failed round also stops its sessions first.
        if (failure) std::rethrow_exception(failure);
        return seconds;
    }

    double referenceBringup() {
        const auto hosts = freshPorts();
        // Taken before the first process is launched, so the start-up of all ten ssh processes
        // counts.
        const auto start = Clock::now();
        std::vector<fixtures::ChildProcess> clients;
        // One ssh for each host, with all five of its rules on one connection, as the vault groups
        // them for our side.
        for (const HostPorts& host : hosts) {
            std::vector<std::string> argv = sshArguments();
            const std::string web = std::to_string(web_.port());
            for (const auto port : host.local) {
                argv.push_back("-L");
                argv.push_back("127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" + web);
            }
            argv.push_back("-D");
            argv.push_back("127.0.0.1:" + std::to_string(host.socks));
            argv.push_back("-R");
            argv.push_back("127.0.0.1:" + std::to_string(host.remote) + ":127.0.0.1:" + web);
            argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
            clients.emplace_back(argv);
        }
        const double seconds = untilAllCarry(probesOf(hosts), web_.port(), start);
        clients.clear();  // killed and reaped
        return seconds;
    }

    double oursRestore() {
        // The client connects through this relay, so its connection can be cut while sshd keeps
        // running and can take the next login at once.
        fixtures::TcpRelay relay("127.0.0.1", sshd_.port());
        const auto port = fixtures::findFreeLoopbackPort();
        asio::io_context main;
        // Keeps run() from returning while the context has nothing to do, as before the start is
        // posted.
        auto guard = asio::make_work_guard(main);
        std::thread loop([&] { main.run(); });
        ForwardingRuleRecord rule;
        rule.id = "R";
        rule.hostId = "H";
        rule.type = ForwardingType::local;
        rule.bindAddr = "127.0.0.1";
        rule.bindPort = port;
        rule.destAddr = "127.0.0.1";
        rule.destPort = web_.port();
        rule.enabled = true;
        auto forward = HostForward::create(
            ConnectionSpec{"127.0.0.1", relay.port(), fixtures::defaultLoginUser(), keyCredential(), 80, 24},
            trustingVerifier(), nullptr, {rule}, main.get_executor(),
            [executor = main.get_executor()](int seconds) { return pause(executor, seconds); });
        // Posted so that start runs on the loop's thread and not on this one.
        asio::post(main, [forward] { forward->start(); });
        // The result is dropped: this only makes sure that the forward carries before it is cut.
        untilAllCarry({{port, false}}, web_.port(), Clock::now());
        // Taken before the cut, so the time the client needs to notice the loss is counted.
        const auto cut = Clock::now();
        relay.dropAll();
        // The listener goes with the lost connection; wait for that first.
        untilCut(port, web_.port());
        const double seconds = untilAllCarry({{port, false}}, web_.port(), cut);
        // The loop must still be running here, since it is what runs stop(); after main.stop()
        // this get() would never return.
        asio::co_spawn(main, forward->stop(), asio::use_future).get();
        guard.reset();
        main.stop();
        loop.join();
        return seconds;
    }

    double referenceRestore() {
        fixtures::TcpRelay relay("127.0.0.1", sshd_.port());
        const auto port = fixtures::findFreeLoopbackPort();
        std::string command;
        // The shell splits the command line again, so each argument is quoted. The brackets in the
        // HostKeyAlias value would otherwise be read as a file name pattern.
        for (const std::string& argument : sshArguments(relay.port())) command += "'" + argument + "' ";
        command += "-L 127.0.0.1:" + std::to_string(port) + ":127.0.0.1:" +
                   std::to_string(web_.port()) + " " + fixtures::defaultLoginUser() + "@127.0.0.1";
        // ssh ends when its connection is lost, then the shell sleeps a second and starts a new
        // one. The figure is therefore at least that second plus a full login.
        fixtures::ChildProcess loop({"sh", "-c", "while :; do " + command + " 2>/dev/null; sleep 1; done"});
        untilAllCarry({{port, false}}, web_.port(), Clock::now());
        const auto cut = Clock::now();
        relay.dropAll();
        untilCut(port, web_.port());
        const double seconds = untilAllCarry({{port, false}}, web_.port(), cut);
        // The shell and the ssh it runs.
        fixtures::killProcessTree(loop.pid(), {}, std::chrono::seconds(10));
        loop.wait();
        return seconds;
    }

private:
    static SecureBytes benchKey() {
        // 32 bytes counting up from 7 to 38. A fixed key will do, as each vault lasts for one
        // round in a temporary folder.
        Bytes bytes(32);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
        return SecureBytes(bytes);
    }

    // Handed to HostForward as its way to wait. The timer lives in the coroutine's frame, so it
    // stays alive while the wait is suspended.
    static asio::awaitable<void> pause(asio::any_io_executor executor, int seconds) {
        asio::steady_timer timer(executor, std::chrono::seconds(seconds));
        co_await timer.async_wait(asio::use_awaitable);
    }

    SSHAuth keyCredential() const { return testing::keyCredential(key_.privateKey); }

    static HostKeyVerifier trustingVerifier() { return testing::trustingVerifier(); }

    // OpenSSH's client for sshd, or for `port` in front of it.
    std::vector<std::string> sshArguments(std::optional<std::uint16_t> port = std::nullopt) const {
        std::vector<std::string> argv{"ssh"};
        for (const auto& option : sshd_.clientOptions()) {
            // With a port given, only the Port= entry changes: for 5000, Port=2222 becomes
            // Port=5000.
            argv.push_back(port && option.starts_with("Port=") ? "Port=" + std::to_string(*port) : option);
        }
        if (port) {
            // The relay's port, the server's key as known for its own port.
            argv.push_back("-o");
            argv.push_back("HostKeyAlias=[127.0.0.1]:" + std::to_string(sshd_.port()));
        }
        // ExitOnForwardFailure ends ssh when a listener cannot be opened, where it would otherwise
        // run on without that rule. BatchMode makes it fail where it would ask for input.
        for (const std::string option : {"-N", "-o", "ExitOnForwardFailure=yes", "-o", "BatchMode=yes", "-i",
                                         key_.privateKey.c_str()}) {
            argv.push_back(option);
        }
        return argv;
    }

    void storeVault(VaultDatabase& database, const std::vector<HostPorts>& hosts) {
        const std::string line = sshd_.hostKey().algorithmAndBlob();
        // The line is the algorithm, a space and the key in base64. The part before the first
        // space is stored as the algorithm, the rest as the blob, whose decoded bytes give the
        // fingerprint.
        const std::string blob = line.substr(line.find(' ') + 1);
        const std::string pem = readText(key_.privateKey);
        const std::string web = std::to_string(web_.port());
        database.dbQueue()->write([&](Connection& db) {
            // Records go in before those that name them: the vault and the identity before the
            // hosts, the key before the identity, each host before its rules.
            insertRecord(db, VaultRecord{"V", "Bench", VaultColor::teal, 0, "c", "c"});
            insertRecord(db, KeyRecord{"K", "bench", KeyType::ed25519, pem, "", std::nullopt, PassphrasePolicy::none,
                                       std::nullopt, "c", "c"});
            insertRecord(db, IdentityRecord{"I", "bench", fixtures::defaultLoginUser(), AuthMethod::key,
                                            std::string("K"), std::nullopt, "c", "c"});
            // Stored under the address and port that all the hosts below use, so this one record
            // covers the ten.
            insertRecord(db, KnownHostRecord{"KH", "127.0.0.1", sshd_.port(), line.substr(0, line.find(' ')),
                                             HostKeyFingerprint::sha256(base64Decode(blob).value()), blob, "c"});
            int ruleNumber = 0;
            for (std::size_t index = 0; index < hosts.size(); ++index) {
                const std::string hostID = "H" + std::to_string(index);
                insertRecord(db, HostRecord{hostID, "V", hostID, ConnType::ssh, "127.0.0.1", sshd_.port(),
                                            std::string("I"), std::nullopt, std::nullopt, "", {}, 0, "c", "c"});
                // ruleNumber runs on across hosts, so H0 has R0 to R4, H1 has R5 to R9 and the
                // last rule is R49. Without a destination port the address is left empty too, as a
                // SOCKS client names its own target.
                const auto add = [&](ForwardingType type, std::uint16_t bind, std::optional<std::int64_t> destPort) {
                    insertRecord(db, ForwardingRuleRecord{"R" + std::to_string(ruleNumber++), hostID, type, "127.0.0.1",
                                                          bind,
                                                          destPort ? std::optional<std::string>("127.0.0.1")
                                                                   : std::nullopt,
                                                          destPort, true, "c", "c"});
                };
                for (const auto port : hosts[index].local) add(ForwardingType::local, port, web_.port());
                add(ForwardingType::dynamic, hosts[index].socks, std::nullopt);
                add(ForwardingType::remote, hosts[index].remote, web_.port());
            }
        });
    }

    fixtures::SshdFixture sshd_;
    testing::HttpResponder web_;
    fixtures::KeyPair key_;
};

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before a bring-up round pumps events, and lives on the thread that does so.
    QCoreApplication application(argc, argv);
    try {
        Bench bench;
        std::vector<double> ours;
        std::vector<double> reference;
        bench::interleave(
            kBringupRounds,
            [&](int round) {
                ours.push_back(bench.oursBringup() * 1000);
                std::printf("bring-up round %d: ours %.0f ms for 50 rules on 10 hosts\n", round + 1, ours.back());
            },
            [&](int round) {
                reference.push_back(bench.referenceBringup() * 1000);
                std::printf("bring-up round %d: 10 ssh -N %.0f ms\n", round + 1, reference.back());
            });
        bench::printRatio("forward-bringup", bench::median(ours), bench::median(reference), "ms", bench::Better::lower,
                          0);

        // Emptied so that the restore medians hold no bring-up times.
        ours.clear();
        reference.clear();
        bench::interleave(
            kRestoreRounds,
            [&](int round) {
                ours.push_back(bench.oursRestore() * 1000);
                std::printf("restore round %d: ours %.0f ms from the cut\n", round + 1, ours.back());
            },
            [&](int round) {
                reference.push_back(bench.referenceRestore() * 1000);
                std::printf("restore round %d: ssh -N -L in a loop %.0f ms\n", round + 1, reference.back());
            });
        bench::printRatio("forward-restore", bench::median(ours), bench::median(reference), "ms", bench::Better::lower,
                          0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "forwarding_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
