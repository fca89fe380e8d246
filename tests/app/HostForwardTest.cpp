/*
 * Drives HostForward against a running sshd and checks what its rules carry, count and bind, and
 * how it behaves on a failed first connect, a lost line and a stop. A test builds rule records,
 * creates a forward from them, starts it, polls until it is up and then sends traffic with curl or
 * ncat. The forward lives on the MainLoop thread, so the test thread reads its state by posting
 * work there and waiting for the answer. PauseLog takes the place of the reconnect timer and
 * records the pauses asked for, while relays in front of sshd let a test cut or refuse connections
 * with the server still running.
 */
#include "HostForwardTestSupport.hpp"

#include <app/forwarding/HostForward.hpp>

#include <tests/SSHEngine/forwarding/HttpResponder.hpp>
#include <tests/SSHEngine/session/SessionTestSupport.hpp>
#include <tests/fixtures/FreePort.hpp>
#include <tests/fixtures/ProcessTree.hpp>
#include <tests/fixtures/SshdTest.hpp>
#include <tests/fixtures/TcpRelay.hpp>
#include <tests/fixtures/TestAccount.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBody = "carried by the forward";
const std::string kRequest = "GET / HTTP/1.0\r\n\r\n";

// Ports are taken as 64-bit values so that a test can pass one no TCP port can hold, such as
// 70000, and have it reach the forward unnarrowed.
ForwardingRuleRecord rule(std::string id, ForwardingType type, std::int64_t bindPort,
                          std::optional<std::int64_t> destPort = std::nullopt,
                          std::optional<std::string> destAddr = std::string("127.0.0.1")) {
    ForwardingRuleRecord record;
    record.id = std::move(id);
    record.hostId = "H1";
    record.type = type;
    record.bindAddr = "127.0.0.1";
    record.bindPort = bindPort;
    // A dynamic rule gets its destination from the SOCKS client, so the default address must not
    // leak into the record.
    record.destAddr = type == ForwardingType::dynamic ? std::nullopt : std::move(destAddr);
    record.destPort = destPort;
    record.enabled = true;
    return record;
}

// Processes serving connections below sshd (its listener excluded).
std::size_t sshdConnectionProcesses(pid_t sshd) {
    std::size_t count = 0;
    for (const pid_t pid : fixtures::descendantsOf(sshd)) {
        const auto info = fixtures::processInfo(pid);
        // A process may vanish between the listing and the lookup, or have ended and still be in
        // the tree; counting either would spoil comparisons with a baseline.
        if (info && !info->ended) ++count;
    }
    return count;
}

// Fixture that owns the main loop, the pause log and the forwards made by a test. main_ is
// declared first and so destroyed last, after the forwards whose executor it provides.
class HostForwardTest : public fixtures::SshdTest {
protected:
    void SetUp() override {
        fixtures::SshdTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the key would be generated on an sshd that may not be running.
        if (HasFatalFailure()) return;
        key_ = sshd().generateClientKey();
        sshd().authorizeKey(key_);
    }

    void TearDown() override {
        // Forwards are stopped while the loop and sshd still run, since stop() is a coroutine that
        // needs the loop to finish. A forward the test already stopped is stopped a second time
        // here.
        for (const auto& forward : forwards_) main_.await(forward->stop());
        forwards_.clear();
        fixtures::SshdTest::TearDown();
    }

    ConnectionSpec keySpec(std::uint16_t port) const {
        return ConnectionSpec{"127.0.0.1", port, fixtures::defaultLoginUser(), testing::keyCredential(key_.privateKey),
                              80, 24};
    }

    // Makes a forward that is not yet started and keeps it in forwards_ for TearDown. Its pauses
    // go through pauses_, and its change notices add to changes_. A null jump means a direct
    // connection.
    std::shared_ptr<HostForward> forward(ConnectionSpec spec, std::vector<ForwardingRuleRecord> rules,
                                         std::shared_ptr<const JumpSpec> jump = nullptr,
                                         HostKeyVerifier verifier = testing::trustingVerifier()) {
        auto made = HostForward::create(std::move(spec), std::move(verifier), std::move(jump), std::move(rules),
                                        main_.executor(), pauses_.sleeper(main_.executor()));
        // The hook holds its own reference to the counter, which is atomic because the test thread
        // reads it while the forward adds to it.
        made->setOnChange([changes = changes_] { ++*changes; });
        forwards_.push_back(made);
        return made;
    }

    // Returns once start() has run on the main loop, not once the connection is up; follow it with
    // upWith() or another wait.
    void start(const std::shared_ptr<HostForward>& f) {
        main_.call([&] { f->start(); });
    }
    bool connected(const std::shared_ptr<HostForward>& f) {
        return main_.call([&] { return f->connected(); });
    }
    // Counts rules that are in place, not connections through them: three working rules give 3
    // before any traffic.
    int active(const std::shared_ptr<HostForward>& f) {
        return main_.call([&] { return f->activeTunnels(); });
    }
    // Zero until an established connection is lost, 1 during the first pause after the loss, and
    // back to zero after a successful reconnect.
    int attempt(const std::shared_ptr<HostForward>& f) {
        return main_.call([&] { return f->reconnectAttempt(); });
    }
    // tunnelCounters() is a coroutine, so it goes through await() and not call(). Both block, so
    // neither may be used from the main loop's own thread.
    std::map<std::string, TunnelCounters> counters(const std::shared_ptr<HostForward>& f) {
        return main_.await(f->tunnelCounters());
    }
    // The two values are read in separate posts to the loop, so they are not one snapshot; polling
    // goes on until both hold in the same round.
    bool upWith(const std::shared_ptr<HostForward>& f, int tunnels) {
        return waitUntil([&] { return connected(f) && active(f) == tunnels; });
    }

    MainLoop main_;
    // Ten milliseconds for a second asked: a pause of 8 lasts 80 ms.
    PauseLog pauses_{10ms};
    std::shared_ptr<std::atomic<int>> changes_ = std::make_shared<std::atomic<int>>(0);
    fixtures::KeyPair key_;
    std::vector<std::shared_ptr<HostForward>> forwards_;
};

TEST_F(HostForwardTest, LocalDynamicAndRemoteRulesCarryAndCountTheirBytes) {
    testing::HttpResponder web(AF_INET, kBody);
    const auto local = fixtures::findFreeLoopbackPort();
    const auto socks = fixtures::findFreeLoopbackPort();
    const auto remote = fixtures::findFreeLoopbackPort();
    const auto f = forward(keySpec(sshd().port()),
                           {rule("L", ForwardingType::local, local, web.port()),
                            rule("D", ForwardingType::dynamic, socks),
                            rule("R", ForwardingType::remote, remote, web.port()),
                            // Out of range: the listener fails, the server is never asked.
                            rule("L-wide", ForwardingType::local, 70000, web.port()),
                            rule("R-wide-bind", ForwardingType::remote, 70000, web.port()),
                            rule("R-no-target", ForwardingType::remote, remote, 0)});
    start(f);
    // Of the six rules just L, D and R can come up; the other three must neither count nor keep
    // them from working.
    ASSERT_TRUE(upWith(f, 3)) << "active " << active(f);

    // Exact bytes through the local forward, with ncat as the client.
    const auto ncat = fixtures::runProcess({"ncat", "127.0.0.1", std::to_string(local)}, kRequest);
    ASSERT_NE(ncat.out.find(kBody), std::string::npos) << fixtures::describe(ncat);
    // curl hands the name localhost to the proxy unresolved, so this also covers a SOCKS target
    // given by name.
    EXPECT_EQ(curlBody("http://localhost:" + std::to_string(web.port()) + "/", socks), kBody);
    // sshd runs on this machine and holds the remote port, so curl connects to the server's
    // listener and the bytes come back through the forward to the responder.
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(remote) + "/"), kBody);

    // The clients may exit before the forward has counted their last bytes, so the figures are
    // polled before they are compared exactly.
    ASSERT_TRUE(waitUntil([&] {
        const auto now = counters(f);
        return now.at("L").bytesDown == static_cast<std::int64_t>(ncat.out.size()) && now.at("D").connections == 1 &&
               now.at("R").connections == 1 && now.at("R").bytesDown > 0;
    }));
    const auto figures = counters(f);
    // One connection, the 18 bytes of the request going up, and coming down exactly what ncat
    // printed.
    EXPECT_EQ(figures.at("L"), (TunnelCounters{1, static_cast<std::int64_t>(kRequest.size()),
                                               static_cast<std::int64_t>(ncat.out.size())}));
    // A local rule whose listener failed still has an entry, with zero figures, while a remote
    // rule that was not set up has none.
    EXPECT_EQ(figures.at("L-wide"), TunnelCounters{});
    EXPECT_FALSE(figures.contains("R-wide-bind"));
    EXPECT_FALSE(figures.contains("R-no-target"));

    main_.await(f->stop());
    EXPECT_EQ(active(f), 0);
    EXPECT_FALSE(connected(f));
    EXPECT_TRUE(counters(f).empty());
    EXPECT_FALSE(listeningOn(local));
    EXPECT_FALSE(listeningOn(socks));
    // The local listeners are gone when stop() completes and are checked once; the remote one
    // belongs to sshd, which closes it in its own time, so it is polled.
    EXPECT_TRUE(waitUntil([&] { return !listeningOn(remote); }));
}

TEST_F(HostForwardTest, AJumpChainOfTwoHopsCarriesTheForward) {
    testing::HttpResponder web(AF_INET, kBody);
    const auto local = fixtures::findFreeLoopbackPort();
    auto farHop = std::make_shared<const JumpSpec>(keySpec(sshd().port()), testing::trustingVerifier());
    // nearHop carries farHop as its own jump, and the forward is handed nearHop alone. The hops
    // and the target are all the same sshd, which is why one log shows every login.
    auto nearHop = std::make_shared<const JumpSpec>(keySpec(sshd().port()), testing::trustingVerifier(), farHop);
    const auto f = forward(keySpec(sshd().port()), {rule("L", ForwardingType::local, local, web.port())}, nearHop);
    start(f);
    ASSERT_TRUE(upWith(f, 1));
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(local) + "/"), kBody);
    // Three logins: each hop and the target.
    EXPECT_EQ(testing::occurrences(sshd().logText(), "Accepted publickey"), 3u);
}

TEST_F(HostForwardTest, AFirstConnectThatFailsIsReportedOnceAndNeverRetried) {
    ORRINDEL_REQUIRE_TEST_ACCOUNT(account);
    struct Case {
        const char* name;
        bool serverDown;
        std::optional<std::string> password;  // else the key
        bool trustKey;
    };
    const Case cases[] = {
        {"server down", true, std::nullopt, true},
        {"wrong password", false, account.password + "-wrong", true},
        {"host key rejected", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The relay is used in all three cases because its accept count shows how many connections
        // were tried.
        fixtures::TcpRelay relay("127.0.0.1", sshd().port());
        if (c.serverDown) relay.stopListening();
        ConnectionSpec spec = keySpec(relay.port());
        if (c.password) spec = ConnectionSpec{"127.0.0.1", relay.port(), account.name, SSHAuth::password(*c.password)};
        const auto local = fixtures::findFreeLoopbackPort();
        // The counter is shared by the forwards of all cases, so it starts from zero for each.
        changes_->store(0);
        // The known-host store starts empty, so the prompt's answer decides whether the server key
        // is accepted.
        const auto f = forward(spec, {rule("L", ForwardingType::local, local, 9)}, nullptr,
                               testing::makeVerifier(std::make_shared<testing::MemoryKnownHostStore>(),
                                                     std::make_shared<testing::AnsweringPrompt>(c.trustKey)));
        start(f);
        ASSERT_TRUE(waitUntil([&] { return changes_->load() == 1; }));
        // Listening again means that a stray retry would be accepted and raise the count above
        // zero, instead of being refused unseen.
        if (c.serverDown) relay.listenAgain();
        // Whatever would retry goes through a pause; none was asked for.
        EXPECT_TRUE(pauses_.seen().empty());
        EXPECT_EQ(attempt(f), 0);
        EXPECT_FALSE(connected(f));
        EXPECT_FALSE(listeningOn(local));
        EXPECT_EQ(changes_->load(), 1);
        EXPECT_EQ(relay.acceptedCount(), c.serverDown ? 0u : 1u);
    }
}

TEST_F(HostForwardTest, StoppedWhileTheHandshakeWaitsItBindsNothing) {
    const auto prompt = std::make_shared<testing::HeldPrompt>();
    const auto local = fixtures::findFreeLoopbackPort();
    const auto f = forward(keySpec(sshd().port()), {rule("L", ForwardingType::local, local, 9)}, nullptr,
                           testing::makeVerifier(std::make_shared<testing::MemoryKnownHostStore>(), prompt));
    start(f);
    // Waiting for the question makes sure that stop() lands in the middle of the handshake and not
    // before it.
    ASSERT_TRUE(waitUntil([&] { return prompt->asked(); }));
    main_.await(f->stop());
    // The key is accepted only after the stop, the answer most likely to let a stopped forward
    // carry on and bind its port.
    prompt->answer(true);
    ASSERT_TRUE(waitUntil([&] { return testing::establishedConnectionsTo(sshd().port()) == 0; }));
    EXPECT_FALSE(listeningOn(local));
    EXPECT_FALSE(connected(f));
    EXPECT_EQ(active(f), 0);
    EXPECT_EQ(main_.call([&] { return f->session(); }), nullptr);
}

TEST_F(HostForwardTest, ALostConnectionIsTriedSixTimesWithGrowingPausesThenGivenUp) {
    // The front relay accepts every attempt; behind it the line is cut.
    fixtures::TcpRelay back("127.0.0.1", sshd().port());
    fixtures::TcpRelay front("127.0.0.1", back.port());
    const auto local = fixtures::findFreeLoopbackPort();
    const auto f = forward(keySpec(front.port()), {rule("L", ForwardingType::local, local, 9)});
    // Starts at -1 so that a hook that never ran cannot pass for zero tunnels.
    std::atomic<int> activeInFirstPause{-1};
    pauses_.onPause([&](std::size_t count) {
        // The hook already runs on the main loop, so it reads the forward directly; going through
        // active() would wait on its own thread and hang.
        if (count == 1) activeInFirstPause = f->activeTunnels();
    });
    start(f);
    ASSERT_TRUE(upWith(f, 1));
    // Listening ends before the connections are dropped, or a quick retry could slip through in
    // between.
    back.stopListening();
    back.dropAll();
    // The counter passes the six attempts made and rests at 7 when the forward gives up.
    ASSERT_TRUE(waitUntil([&] { return attempt(f) == 7; }));
    // The pause doubles from 1 and stays at 8. The sum is 31, so the whole series takes about 310
    // ms at this scale.
    EXPECT_EQ(pauses_.seen(), (std::vector<int>{1, 2, 4, 8, 8, 8}));
    EXPECT_EQ(activeInFirstPause.load(), 0);
    EXPECT_EQ(front.acceptedCount(), 1u + 6u);
    EXPECT_FALSE(connected(f));
    EXPECT_EQ(active(f), 0);
    EXPECT_FALSE(listeningOn(local));
}

class ReconnectTest : public HostForwardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReconnectTest, ReadmittedAtTheThirdAttemptItListensOnTheSamePortsAndClosesTheOldChain) {
    const bool viaJump = GetParam();
    testing::HttpResponder web(AF_INET, kBody);
    fixtures::TcpRelay relay("127.0.0.1", sshd().port());
    const auto local = fixtures::findFreeLoopbackPort();
    // The relay stands in front of the hop reached over TCP.
    std::shared_ptr<const JumpSpec> jump;
    ConnectionSpec target = keySpec(relay.port());
    if (viaJump) {
        jump = std::make_shared<const JumpSpec>(keySpec(relay.port()), testing::trustingVerifier());
        // With a jump, the target is reached from the hop, so cutting the relay takes down the
        // whole chain through the hop's connection.
        target = keySpec(sshd().port());
    }
    const auto f = forward(target, {rule("L", ForwardingType::local, local, web.port())}, jump);
    pauses_.onPause([&](std::size_t count) {
        // Attempts one and two meet a closed port. The relay opens as the third pause begins, so
        // the attempt after it gets through.
        if (count == 3) relay.listenAgain();
    });
    start(f);
    ASSERT_TRUE(upWith(f, 1));
    ASSERT_TRUE(waitUntil([&] { return sshdConnectionProcesses(sshd().pid()) > 0; }));
    std::this_thread::sleep_for(200ms);  // sshd's children settle
    const std::size_t baseline = sshdConnectionProcesses(sshd().pid());

    relay.stopListening();
    relay.dropAll();
    // The pause count is tested first because the forward may still look connected just after the
    // drop, and that old state must not pass for a reconnect.
    ASSERT_TRUE(waitUntil([&] { return pauses_.seen().size() == 3 && upWith(f, 1); }));
    EXPECT_EQ(pauses_.seen(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(attempt(f), 0);
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(local) + "/"), kBody);
    // A return to the baseline shows that the server processes of the lost connection are gone; an
    // old chain left open would keep the number higher.
    EXPECT_TRUE(waitUntil([&] { return sshdConnectionProcesses(sshd().pid()) == baseline; }))
        << sshdConnectionProcesses(sshd().pid()) << " against " << baseline;

    // A later loss starts the series afresh.
    pauses_.onPause(nullptr);
    // The relay keeps listening this time, so one attempt is enough. Had the series carried on,
    // the fourth pause would have been 8 and not 1.
    relay.dropAll();
    ASSERT_TRUE(waitUntil([&] { return pauses_.seen().size() == 4 && upWith(f, 1); }));
    EXPECT_EQ(pauses_.seen(), (std::vector<int>{1, 2, 4, 1}));
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(local) + "/"), kBody);
    EXPECT_TRUE(waitUntil([&] { return sshdConnectionProcesses(sshd().pid()) == baseline; }));
}

INSTANTIATE_TEST_SUITE_P(Hops, ReconnectTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThroughAJumpHost" : "Direct"; });

TEST_F(HostForwardTest, StoppedDuringAPauseItMakesNoNewConnection) {
    fixtures::TcpRelay relay("127.0.0.1", sshd().port());
    const auto f = forward(keySpec(relay.port()), {rule("L", ForwardingType::local, fixtures::findFreeLoopbackPort(), 9)});
    // The pause now lasts until release(), so the stop is sure to fall inside it.
    pauses_.hold(true);
    start(f);
    ASSERT_TRUE(upWith(f, 1));
    relay.dropAll();  // the relay still listens: a new attempt would get through
    ASSERT_TRUE(waitUntil([&] { return pauses_.seen().size() == 1; }));
    main_.await(f->stop());
    // Being true, this also shows that the pause was still pending after the stop, so its end
    // reaches a forward already stopped.
    ASSERT_TRUE(pauses_.release());
    // The pause's end has run by the time this call runs.
    EXPECT_EQ(main_.call([&] { return f->session(); }), nullptr);
    // Stopping leaves the attempt counter where the loss had put it.
    EXPECT_EQ(attempt(f), 1);
    EXPECT_EQ(relay.acceptedCount(), 1u);
}

TEST_F(HostForwardTest, AServerRestartedOnItsPortCarriesAgainAfterTheRealPause) {
    testing::HttpResponder web(AF_INET, kBody);
    const auto local = fixtures::findFreeLoopbackPort();
    // One real second for a second asked. The sleeper shares ownership of the log's state, so it
    // stays valid in TearDown, after this local is gone.
    PauseLog seconds(1000ms);
    auto f = HostForward::create(keySpec(sshd().port()), testing::trustingVerifier(), nullptr,
                                 {rule("L", ForwardingType::local, local, web.port())}, main_.executor(),
                                 seconds.sleeper(main_.executor()));
    // Made without forward(), which would use the short pauses, so it must be added here for
    // TearDown to stop it.
    forwards_.push_back(f);
    start(f);
    ASSERT_TRUE(upWith(f, 1));
    sshd().stop();
    // Without this wait, the check after the restart could be met by the old connection before its
    // loss is noticed.
    ASSERT_TRUE(waitUntil([&] { return !connected(f); }));
    sshd().restart();
    ASSERT_TRUE(upWith(f, 1));
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(local) + "/"), kBody);
    // Just the first pause is fixed; if the server is slow to return, more may follow.
    EXPECT_EQ(seconds.seen().front(), 1);
}

TEST_F(HostForwardTest, ATunnelOnlyKeyCarriesEveryKindOfRuleAcrossAServerRestartAndStartsNoShell) {
    const auto tunnelKey = sshd().generateClientKey();
    // restrict takes away the key's permissions, forwarding among them, and port-forwarding gives
    // that one back.
    sshd().authorizeKey(tunnelKey, {}, "restrict,port-forwarding");
    ConnectionSpec spec{"127.0.0.1", sshd().port(), fixtures::defaultLoginUser(),
                        testing::keyCredential(tunnelKey.privateKey), 80, 24};
    testing::HttpResponder web(AF_INET, kBody);
    const auto local = fixtures::findFreeLoopbackPort();
    const auto socks = fixtures::findFreeLoopbackPort();
    const auto remote = fixtures::findFreeLoopbackPort();
    PauseLog seconds(1000ms);
    auto f = HostForward::create(std::move(spec), testing::trustingVerifier(), nullptr,
                                 {rule("L", ForwardingType::local, local, web.port()),
                                  rule("D", ForwardingType::dynamic, socks),
                                  rule("R", ForwardingType::remote, remote, web.port())},
                                 main_.executor(), seconds.sleeper(main_.executor()));
    forwards_.push_back(f);
    start(f);

    const std::string webHere = "http://localhost:" + std::to_string(web.port()) + "/";
    for (const char* round : {"first start", "after the restart"}) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(upWith(f, 3)) << "active " << active(f);
        EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(local) + "/"), kBody);
        EXPECT_EQ(curlBody(webHere, socks), kBody);
        EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(remote) + "/"), kBody);
        // The server's log of this run: the login, and no session of any kind.
        const std::string log = sshd().logText();
        EXPECT_NE(log.find("Accepted publickey"), std::string::npos);
        EXPECT_EQ(testing::occurrences(log, "ctype session"), 0u) << log;
        EXPECT_EQ(testing::occurrences(log, "Starting session"), 0u);
        // The second round runs the same checks on the reconnected forward and leaves the server
        // up.
        if (std::string(round) == "first start") {
            sshd().stop();
            ASSERT_TRUE(waitUntil([&] { return !connected(f); }));
            sshd().restart();
        }
    }
}

class RefusedListenTest : public HostForwardTest {
protected:
    fixtures::SshdConfig sshdConfig() const override {
        fixtures::SshdConfig config;
        // sshd turns down requests to listen for a client, while logins and local forwards still
        // work.
        config.options.push_back("PermitListen none");
        return config;
    }
};

TEST_F(RefusedListenTest, ARefusedRemoteForwardIsSkippedAndALocalOneStillCounts) {
    testing::HttpResponder web(AF_INET, kBody);
    const auto local = fixtures::findFreeLoopbackPort();
    const auto f = forward(keySpec(sshd().port()), {rule("R", ForwardingType::remote, fixtures::findFreeLoopbackPort(),
                                                         web.port()),
                                                    rule("L", ForwardingType::local, local, web.port())});
    start(f);
    // One tunnel of two: the refusal of R, listed first, must not stop L from being set up after
    // it.
    ASSERT_TRUE(upWith(f, 1));
    EXPECT_EQ(curlBody("http://127.0.0.1:" + std::to_string(local) + "/"), kBody);
    const auto figures = counters(f);
    EXPECT_TRUE(figures.contains("L"));
    EXPECT_FALSE(figures.contains("R"));
}

}  // namespace
}  // namespace orrindel::test
