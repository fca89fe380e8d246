/*
 * Turns forwarding rules into one signature string per host and compares these with the signatures
 * of the running hosts to decide which hosts start and which stop. decide takes the running map
 * and the rules, and returns the decision together with the desired map, which serves as the
 * running map of a later call. A host that has to restart appears in both lists of the decision.
 * The two builders supply rules with fixed parameters, so a signature differs only where a test
 * changes something.
 */
#include <vault-store/ForwardingLifecycle.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using ForwardingLifecycle::Decision;
using ForwardingLifecycle::SignatureMap;
using ForwardingLifecycle::decide;
using ForwardingLifecycle::ruleSignature;

ForwardingRuleRecord rule(std::string id, std::string hostId, bool enabled = true) {
    return ForwardingRuleRecord{std::move(id), std::move(hostId), ForwardingType::local, "127.0.0.1", 8080,
                                std::string("db.internal"), 5432, enabled, "2025-01-01T00:00:00.000Z",
                                "2025-01-01T00:00:00.000Z"};
}

// Both destination fields are emptied, not set to blank values, to cover the absent case of the
// signature.
ForwardingRuleRecord dynamicRule(std::string id, std::string hostId) {
    auto r = rule(std::move(id), std::move(hostId));
    r.type = ForwardingType::dynamic;
    r.bindPort = 1080;
    r.destAddr.reset();
    r.destPort.reset();
    return r;
}

TEST(ForwardingLifecycleTest, RuleSignaturesJoinTheForwardingParameters) {
    EXPECT_EQ(ruleSignature(rule("R1", "h")), "R1:local:127.0.0.1:8080:db.internal:5432");
    // The absent address leaves nothing between its two colons and the absent port is written as
    // 0, hence "::0" after 1080.
    EXPECT_EQ(ruleSignature(dynamicRule("R2", "h")), "R2:dynamic:127.0.0.1:1080::0");

    auto remote = rule("R3", "h");
    remote.type = ForwardingType::remote;
    EXPECT_EQ(ruleSignature(remote), "R3:remote:127.0.0.1:8080:db.internal:5432");

    // Absent port and address sign like port 0 and the empty address.
    auto explicitZero = dynamicRule("R2", "h");
    explicitZero.destAddr = "";
    explicitZero.destPort = 0;
    EXPECT_EQ(ruleSignature(explicitZero), ruleSignature(dynamicRule("R2", "h")));
}

TEST(ForwardingLifecycleTest, DesiredSignaturesSortEachHostsEnabledRules) {
    // With no host running, both hosts start and none stops. R2 is passed before R1 but follows it
    // in the signature of h1, and the disabled R9 leaves no trace in that of h2.
    const auto [decision, desired] =
        decide({}, {rule("R2", "h1"), rule("R9", "h2", false), dynamicRule("R1", "h1"), rule("R3", "h2")});
    EXPECT_EQ(desired, (SignatureMap{
                           {"h1", "R1:dynamic:127.0.0.1:1080::0|R2:local:127.0.0.1:8080:db.internal:5432"},
                           {"h2", "R3:local:127.0.0.1:8080:db.internal:5432"},
                       }));
    EXPECT_EQ(decision, (Decision{{"h1", "h2"}, {}}));

    // The same rules in another order: the same map, nothing to do.
    const auto [again, sameMap] =
        decide(desired, {rule("R3", "h2"), dynamicRule("R1", "h1"), rule("R9", "h2", false), rule("R2", "h1")});
    // The order of the rules does not reach the map, so a caller may pass rows in whatever order a
    // query returns them without causing a restart.
    EXPECT_EQ(sameMap, desired);
    EXPECT_EQ(again, Decision{});
}

// Each case starts from hosts h1 (rules R1, R2) and h2 (rule R3), all enabled
// and running, and changes the rules.
TEST(ForwardingLifecycleTest, ReconcilingChangedRules) {
    const std::vector<ForwardingRuleRecord> base{rule("R1", "h1"), rule("R2", "h1"), rule("R3", "h2")};
    // decide builds the starting state too, so the cases below need not spell out signatures.
    const SignatureMap running = decide({}, base).second;

    // change edits a copy of base in place, where r[0] is R1, r[1] is R2 and r[2] is R3. In
    // expected the hosts to start come first and those to stop second, so {{"h1"}, {"h1"}} is a
    // restart and {{}, {"h2"}} a plain stop.
    struct Case {
        const char* name;
        std::function<void(std::vector<ForwardingRuleRecord>&)> change;
        Decision expected;
    };
    // The outcome follows from the signatures. Timestamps are not part of them, so changing these
    // does nothing. Moving R2 to h2 shortens h1 from R1|R2 to R1 and lengthens h2 from R3 to
    // R2|R3, so both restart. A host left without enabled rules drops out of the desired map and
    // only stops.
    const std::vector<Case> cases{
        {"nothing changes", [](auto&) {}, {}},
        {"timestamps only", [](auto& r) { r[0].createdAt = r[0].updatedAt = "2030-01-01T00:00:00.000Z"; }, {}},
        {"a new port restarts its host", [](auto& r) { r[0].bindPort = 9090; }, {{"h1"}, {"h1"}}},
        {"a new destination restarts its host", [](auto& r) { r[2].destAddr = "other"; }, {{"h2"}, {"h2"}}},
        {"disabling one of two restarts", [](auto& r) { r[1].enabled = false; }, {{"h1"}, {"h1"}}},
        {"disabling the last stops", [](auto& r) { r[2].enabled = false; }, {{}, {"h2"}}},
        {"deleting the last stops", [](auto& r) { r.pop_back(); }, {{}, {"h2"}}},
        {"a new host starts", [](auto& r) { r.push_back(rule("R4", "h3")); }, {{"h3"}, {}}},
        {"a disabled new rule is ignored", [](auto& r) { r.push_back(rule("R4", "h3", false)); }, {}},
        {"changing a disabled rule is ignored",
         [](auto& r) {
             // R4 joins a host that is already running, yet h1 keeps its signature whatever port
             // the disabled rule has.
             r.push_back(rule("R4", "h1", false));
             r.back().bindPort = 1;
         },
         {}},
        {"a rule moving between hosts restarts both", [](auto& r) { r[1].hostId = "h2"; }, {{"h1", "h2"}, {"h1", "h2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a fresh copy, so its change does not leak into the next one.
        auto rules = base;
        c.change(rules);
        EXPECT_EQ(decide(running, rules).first, c.expected);
    }
}

TEST(ForwardingLifecycleTest, WithoutRulesEveryRunningHostStops) {
    const auto [idle, idleMap] = decide({}, {});
    EXPECT_EQ(idle, Decision{});
    EXPECT_TRUE(idleMap.empty());

    // "a" and "b" are no real signatures. A host missing from the desired map stops whatever its
    // running signature says.
    const auto [decision, desired] = decide({{"h1", "a"}, {"h2", "b"}}, {});
    EXPECT_EQ(decision, (Decision{{}, {"h1", "h2"}}));
    EXPECT_TRUE(desired.empty());
}

}  // namespace
}  // namespace orrindel
