/*
 * Runs the forwarding service against a real SSH server and a real encrypted-at-open vault file,
 * with a small web server as the destination of the tunnels. Tests change rules, hosts or logins
 * in the database, ask the service to reconcile, and compare its running, blocked and connected
 * hosts with what the rules call for. The service works in coroutines on the GUI thread, so the
 * helpers start the work and keep the event loop turning until a shared flag or answer is set.
 * Some checks fetch a page through a tunnel to prove that it carries data.
 */
#include "AppTestSupport.hpp"
#include "HostForwardTestSupport.hpp"

#include <app/forwarding/ForwardingService.hpp>
#include <app/forwarding/HostForward.hpp>
#include <app/platform/GuiExecutor.hpp>

#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>
#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>
#include <tests/SSHEngine/forwarding/HttpResponder.hpp>
#include <tests/SSHEngine/keys/KeygenKeys.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TempDir.hpp>
#include <tests/vault-store/VaultStoreTestSupport.hpp>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

using Ids = std::set<std::string>;
constexpr const char* kBody = "served through the service";

// Runs `work` on the GUI thread as the service's callers do and answers
// what it answered once it has ended.
template <class T>
asio::awaitable<void> keep(asio::awaitable<T> work, std::shared_ptr<std::optional<T>> into) {
    *into = co_await std::move(work);
}
// The flag is shared with the coroutine, so a test that stops waiting does not leave it writing to
// a dead local variable.
asio::awaitable<void> keepDone(asio::awaitable<void> work, std::shared_ptr<bool> done) {
    // The flag is set only when the work ends normally. An exception skips it, and the waiting
    // test then fails by timeout.
    co_await std::move(work);
    *done = true;
}

// Starts with two hosts on the same server and no rules. H1 logs in with a stored key, H2 with a
// login that asks each time and therefore cannot start unattended.
class ForwardingServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        key_ = sshd_.generateClientKey();
        sshd_.authorizeKey(key_);
        write([&](Connection& db) {
            insertRecord(db, vaultRecord("V1"));
            KeyRecord key = keyRecord("K1");
            key.privatePem = readFile(key_.privateKey);
            insertRecord(db, key);
            IdentityRecord login = identityRecord("I-key", std::string("K1"));
            login.username = fixtures::defaultLoginUser();
            insertRecord(db, login);
            IdentityRecord ask = identityRecord("I-ask", std::nullopt);
            ask.authMethod = AuthMethod::prompt;
            insertRecord(db, ask);
            insertRecord(db, sshHost("H1", "I-key"));
            insertRecord(db, sshHost("H2", "I-ask"));
            // The server's key is trusted already: no question is asked.
            const std::string line = sshd_.hostKey().algorithmAndBlob();
            // The server's key is given as one line, the algorithm name, a blank and the base64
            // blob. The part after the first blank is the blob, the part before it the algorithm.
            const std::string blob = line.substr(line.find(' ') + 1);
            for (const char* name : {"127.0.0.1", "localhost"}) {
                insertRecord(db, KnownHostRecord{std::string("KH-") + name, name, sshd_.port(),
                                                 line.substr(0, line.find(' ')),
                                                 HostKeyFingerprint::sha256(base64Decode(blob).value()), blob,
                                                 "2025-01-01T00:00:00.000Z"});
            }
        });
        // Comes last, so the service gets the database with the starting records already in place.
        service_.setDatabase(database_);
    }

    // Stopping takes effect over time, so the sessions have to be gone before the service, the
    // database and the server are destroyed.
    void TearDown() override {
        service_.stopAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return service_.sessions().empty(); }, 20000));
        settle();
    }

    // Only makes the record. Used again with the same id, it also serves to replace a stored host,
    // for example to give H2 the login of H1.
    HostRecord sshHost(std::string id, std::string login) const {
        HostRecord host = hostRecord(std::move(id), "V1");
        host.address = "127.0.0.1";
        host.port = sshd_.port();
        host.identityId = std::move(login);
        return host;
    }

    // The destination is the fixture's web server, so a request to the bind port returns kBody
    // exactly when the tunnel works.
    ForwardingRuleRecord localRule(std::string id, std::string hostID, std::uint16_t port, bool enabled = true) const {
        ForwardingRuleRecord rule = ruleRecord(std::move(id), std::move(hostID));
        rule.bindAddr = "127.0.0.1";
        rule.bindPort = port;
        rule.destAddr = "127.0.0.1";
        rule.destPort = web_.port();
        rule.enabled = enabled;
        return rule;
    }

    void write(const std::function<void(Connection&)>& change) { database_.dbQueue()->write(change); }

    template <class T>
    T run(asio::awaitable<T> work) {
        auto answer = std::make_shared<std::optional<T>>();
        spawnOnGui(&service_, keep(std::move(work), answer));
        // An EXPECT and not an ASSERT, because a fatal assertion cannot return from a function
        // that has a result. After a timeout the caller gets T{}, with the failure already noted.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 30000));
        return answer->value_or(T{});
    }
    void reconcile() {
        auto done = std::make_shared<bool>(false);
        spawnOnGui(&service_, keepDone(service_.reconcile(), done));
        ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 30000));
    }

    // Answers a shared pointer, so a test can still ask a forward whether it has stopped after the
    // service has let go of it.
    std::shared_ptr<HostForward> forwardOf(const std::string& hostID) const {
        const auto found = service_.sessions().find(hostID);
        return found == service_.sessions().end() ? nullptr : found->second;
    }
    Ids running() const {
        Ids ids;
        for (const auto& [id, forward] : service_.sessions()) ids.insert(id);
        return ids;
    }
    // Being in sessions() does not yet mean being connected, so this waits until the connected
    // hosts and the tunnel count both match, for up to 30 seconds.
    bool connectedWith(const Ids& hosts, int tunnels) {
        return QTest::qWaitFor(
            [&] { return service_.connectedHostIDs() == hosts && service_.activeTunnelCount() == tunnels; }, 30000);
    }

    fixtures::SshdFixture sshd_;
    fixtures::KeyPair key_;
    testing::HttpResponder web_{AF_INET, kBody};
    fixtures::TempDir folder_{"orrindel-forwarding-service-"};
    // The members are built in this order and destroyed in reverse: the database needs the
    // folder's path, and the service goes first, while the database, the web server and the SSH
    // server still exist.
    VaultDatabase database_{folder_ / "vault.db", testKey()};
    ForwardingService service_;
};

TEST_F(ForwardingServiceTest, ReconcileFollowsTheRulesAndLeavesHostsThatNeedTheUserBlocked) {
    const auto portA = fixtures::findFreeLoopbackPort();
    const auto portB = fixtures::findFreeLoopbackPort();
    const auto portC = fixtures::findFreeLoopbackPort();
    // Says how H1's forward relates to the one after the step before. Restarted means a different
    // object with the old one stopped; same means the identical object.
    enum class H1 { absent, started, restarted, same };
    struct Step {
        const char* name;
        std::function<void(Connection&)> change;
        Ids running;
        Ids blocked;
        H1 h1;
        int tunnels;  // once settled
    };
    // The steps build on one another: each change meets the database that the previous step left,
    // so their order cannot be altered freely. The tunnel counts follow the enabled rules of the
    // hosts that can start, for example 3 once A, B and C all run, and 1 when A and B are switched
    // off.
    const std::vector<Step> steps{
        {"no rules", [](Connection&) {}, {}, {}, H1::absent, 0},
        {"a first rule", [&](Connection& db) { insertRecord(db, localRule("A", "H1", portA)); }, {"H1"}, {},
         H1::started, 1},
        {"a second rule of the host restarts it with both",
         [&](Connection& db) { insertRecord(db, localRule("B", "H1", portB)); }, {"H1"}, {}, H1::restarted, 2},
        {"the host's address edited: left running",
         [&](Connection& db) {
             HostRecord host = sshHost("H1", "I-key");
             // Only the host record changes here, not a rule, and that alone must not interrupt a
             // running forward.
             host.address = "localhost";
             updateRecord(db, host);
         },
         {"H1"}, {}, H1::same, 2},
        {"a host whose login asks each time is blocked",
         [&](Connection& db) { insertRecord(db, localRule("C", "H2", portC)); }, {"H1"}, {"H2"}, H1::same, 2},
        {"and blocked again at the next reconcile", [](Connection&) {}, {"H1"}, {"H2"}, H1::same, 2},
        {"its login stored: it starts",
         [&](Connection& db) { updateRecord(db, sshHost("H2", "I-key")); }, {"H1", "H2"}, {}, H1::same, 3},
        {"a rule edited: the host restarts",
         [&](Connection& db) {
             auto rule = localRule("B", "H1", portB);
             // localRule() has already set this same port, so the new bind address on the next
             // line is the real change.
             rule.destPort = web_.port();
             rule.bindAddr = "localhost";
             updateRecord(db, rule);
         },
         {"H1", "H2"}, {}, H1::restarted, 3},
        {"every rule of the host switched off: it stops",
         [&](Connection& db) {
             updateRecord(db, localRule("A", "H1", portA, false));
             updateRecord(db, localRule("B", "H1", portB, false));
         },
         {"H2"}, {}, H1::absent, 1},
    };
    std::shared_ptr<HostForward> previous;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        write(step.change);
        reconcile();
        EXPECT_EQ(running(), step.running);
        EXPECT_EQ(service_.blockedHostIDs(), step.blocked);
        const auto now = forwardOf("H1");
        switch (step.h1) {
        case H1::absent: EXPECT_EQ(now, nullptr); break;
        case H1::started: EXPECT_NE(now, nullptr); break;
        case H1::restarted:
            EXPECT_NE(now, nullptr);
            EXPECT_NE(now, previous);
            // The checks above do not stop the test, so the pointer is tested before it is used.
            if (previous) {
                EXPECT_TRUE(previous->stopped());
            }
            break;
        case H1::same: EXPECT_EQ(now, previous); break;
        }
        // Keeping the old forward alive until the next step also means a new one cannot sit at the
        // same address, which would make the pointer comparison misleading.
        previous = now;
        EXPECT_TRUE(connectedWith(step.running, step.tunnels))
            << service_.connectedHostIDs().size() << " hosts, " << service_.activeTunnelCount() << " tunnels";
    }
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(portC) + "/"), kBody);
    const auto counters = run(service_.tunnelCounters());
    // Only rule C is still on after the last step, and the request just made is its single
    // connection.
    EXPECT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters.at("C").connections, 1);
}

TEST_F(ForwardingServiceTest, OverlappingReconcilesStartOneForwardAndOneConnectionPerHost) {
    write([&](Connection& db) { insertRecord(db, localRule("A", "H1", fixtures::findFreeLoopbackPort())); });
    auto first = std::make_shared<bool>(false);
    auto second = std::make_shared<bool>(false);
    spawnOnGui(&service_, keepDone(service_.reconcile(), first));
    // Started without waiting for the first, so the two can overlap. Each has its own flag,
    // because both must finish.
    spawnOnGui(&service_, keepDone(service_.reconcile(), second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first && *second; }, 30000));
    ASSERT_TRUE(connectedWith({"H1"}, 1));
    EXPECT_EQ(running(), Ids{"H1"});
    EXPECT_EQ(testing::establishedConnectionsTo(sshd_.port()), 1u);
    // Counts logins over the server's whole log, so a second connection that was opened and
    // already closed again would show up here too.
    EXPECT_EQ(testing::occurrences(sshd_.logText(), "Accepted publickey"), 1u);
}

TEST_F(ForwardingServiceTest, AFailedReadChangesNothing) {
    const auto port = fixtures::findFreeLoopbackPort();
    write([&](Connection& db) { insertRecord(db, localRule("A", "H1", port)); });
    reconcile();
    ASSERT_TRUE(connectedWith({"H1"}, 1));
    const auto before = forwardOf("H1");
    // With the table renamed, reading the hosts fails although the rules are intact. The service
    // must not mistake this for a vault without hosts and stop what is running.
    write([](Connection& db) { db.execute("ALTER TABLE host RENAME TO host_away"); });
    reconcile();
    EXPECT_EQ(forwardOf("H1"), before);
    EXPECT_FALSE(before->stopped());
    EXPECT_TRUE(service_.blockedHostIDs().empty());
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(port) + "/"), kBody);
    write([](Connection& db) { db.execute("ALTER TABLE host_away RENAME TO host"); });
}

TEST_F(ForwardingServiceTest, AResetDuringAReconcileLeavesNoForwardAndFreesThePorts) {
    // The reset lands at different points of the reconcile: before the read,
    // while the logins are built, while the forward connects, once it is up.
    for (const int turns : {0, 1, 2, 4, 8, 16, 64}) {
        SCOPED_TRACE(turns);
        // stopAll() lets go of the database, as the last check of the loop shows, so every round
        // has to set it again.
        service_.setDatabase(database_);
        const auto port = fixtures::findFreeLoopbackPort();
        write([&](Connection& db) {
            // Clears the rule of the round before, since the id "A" is inserted anew with a fresh
            // port.
            db.execute("DELETE FROM forwarding_rule");
            insertRecord(db, localRule("A", "H1", port));
        });
        auto done = std::make_shared<bool>(false);
        spawnOnGui(&service_, keepDone(service_.reconcile(), done));
        // Each turn handles events for at most about 5 ms. With 0 turns the stop comes before this
        // loop has run anything; with 64 it can come up to about 320 ms later.
        for (int turn = 0; turn < turns; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        service_.stopAll();
        // The interrupted reconcile must still come to an end and not hang on work that the stop
        // has cancelled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 30000));
        // An empty session list alone would not prove that the network side is closed, so the
        // connections to the server are counted as well.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return service_.sessions().empty() && testing::establishedConnectionsTo(sshd_.port()) == 0; },
            30000));
        EXPECT_FALSE(listeningOn(port));
        EXPECT_EQ(service_.activeTunnelCount(), 0);
        EXPECT_TRUE(service_.connectedHostIDs().empty());
        EXPECT_EQ(service_.database(), nullptr);
    }
}

TEST_F(ForwardingServiceTest, ASwitchKeepsWhatWasEditedElsewhereAndAMissingRuleFails) {
    // The caller's copy of the rule has port 1111, while the stored one has a free port. Only the
    // switch may be taken from the copy; writing all of it back would undo the stored port.
    const auto stale = localRule("A", "H1", 1111, false);
    const auto edited = localRule("A", "H1", fixtures::findFreeLoopbackPort(), false);
    write([&](Connection& db) { insertRecord(db, edited); });
    EXPECT_TRUE(run(service_.setRule(stale, true)));
    const auto stored = database_.dbQueue()->read(
        [](Connection& db) { return fetchRecord<ForwardingRuleRecord>(db, {std::string("A")}); });
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->enabled);
    EXPECT_EQ(stored->bindPort, edited.bindPort);
    // The stored rule did change, so it gets a new update time even though the port stayed.
    EXPECT_NE(stored->updatedAt, edited.updatedAt);
    // The switch reconciled: the host runs with the stored port.
    EXPECT_EQ(running(), Ids{"H1"});
    ASSERT_TRUE(connectedWith({"H1"}, 1));
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(edited.bindPort) + "/"), kBody);

    // No rule with this id is stored, so the answer is false. A timeout in run() would give false
    // too, but it records a failure of its own.
    EXPECT_FALSE(run(service_.setRule(localRule("gone", "H1", 2222), true)));
}

}  // namespace
}  // namespace orrindel::test
