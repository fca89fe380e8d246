/*
 * Builds one text per host from its enabled rules and compares these texts with the map from the
 * previous call. A host whose text is new or different goes into start, one whose text is gone or
 * different into stop, so a changed host lands in both. No state is kept here: the caller stores
 * the returned map and passes it back.
 */
#include <vault-store/ForwardingLifecycle.hpp>

#include <algorithm>

namespace orrindel::ForwardingLifecycle {

namespace {

std::string joined(const std::vector<std::string>& parts, char separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// Keys of from whose entry in other is missing or holds another text.
std::set<std::string> changedKeys(const SignatureMap& from, const SignatureMap& other) {
    std::set<std::string> keys;
    for (const auto& [host, signature] : from) {
        const auto found = other.find(host);
        if (found == other.end() || found->second != signature) keys.insert(host);
    }
    return keys;
}

}  // namespace

std::string ruleSignature(const ForwardingRuleRecord& rule) {
    return joined({rule.id, std::string(rawValue(rule.type)), rule.bindAddr, std::to_string(rule.bindPort),
                   rule.destAddr.value_or(std::string()), std::to_string(rule.destPort.value_or(0))},
                  ':');
}

std::pair<Decision, SignatureMap> decide(const SignatureMap& running, const std::vector<ForwardingRuleRecord>& rules) {
    std::map<std::string, std::vector<std::string>> enabledByHost;
    for (const auto& rule : rules) {
        if (rule.enabled) enabledByHost[rule.hostId].push_back(ruleSignature(rule));
    }
    SignatureMap desired;
    for (auto& [host, signatures] : enabledByHost) {
        // The rules come in any order, so without sorting a mere reordering would change the text
        // and restart the host.
        std::sort(signatures.begin(), signatures.end());
        desired.emplace(host, joined(signatures, '|'));
    }
    // With running {a: x, b: y} and desired {b: z, c: w}, start is {b, c} and stop is {a, b}.
    Decision decision{changedKeys(desired, running), changedKeys(running, desired)};
    return {std::move(decision), std::move(desired)};
}

}  // namespace orrindel::ForwardingLifecycle
