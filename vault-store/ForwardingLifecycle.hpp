#pragma once

#include <vault-records/VaultRecords.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Which hosts' forwards to start and stop when the forwarding rules may have
// changed. Each host with enabled rules has a signature: the text of its
// enabled rules' forwarding parameters. A host is restarted exactly when its
// signature changed and left alone otherwise. Pure; callable from any thread.
namespace orrindel::ForwardingLifecycle {

struct Decision {
    std::set<std::string> start;  // hosts to start (after a stop when also in stop)
    std::set<std::string> stop;   // hosts whose running forwards to stop

    bool operator==(const Decision&) const = default;
};

// Host identifier → host signature.
using SignatureMap = std::map<std::string, std::string>;

// "id:type:bindAddr:bindPort:destAddr:destPort", an absent destination
// address written as the empty text and an absent destination port as 0.
std::string ruleSignature(const ForwardingRuleRecord& rule);

// The decision against the map of the previous call (empty at first), and the
// map to pass next time. rules: every stored rule, in any order.
std::pair<Decision, SignatureMap> decide(const SignatureMap& running, const std::vector<ForwardingRuleRecord>& rules);

}  // namespace orrindel::ForwardingLifecycle
