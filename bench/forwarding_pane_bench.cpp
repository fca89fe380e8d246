// The port-forwarding pane's sections for a large store: 10,000 hosts and
// 5,000 rules spread over a fifth of them (some naming no loaded host), plus
// one counters refresh over 200 running rules (a lookup for every row, the
// text of each running one). Ours builds the sections from one host id →
// rules index; the reference is the literal way: every host compared with
// every rule to find the hosts with rules, then every rule scanned again for
// each of those hosts.

#include "BenchRounds.hpp"

#include <app/forwarding/ForwardingView.hpp>

#include <QString>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;

constexpr int hostCount = 10'000;
constexpr int ruleCount = 5'000;
constexpr int runningCount = 200;
constexpr int rounds = 21;

std::string numbered(const char* prefix, int i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%08X-0000-4000-8000-%012d", prefix, i, i);
    return text;
}

struct Store {
    std::vector<HostRecord> hosts;
    std::vector<ForwardingRuleRecord> rules;
    std::map<std::string, TunnelCounters> counters;
};

Store makeStore() {
    Store store;
    for (int h = 0; h < hostCount; ++h) {
        HostRecord host;
        host.id = numbered("H", h);
        host.label = "host " + std::to_string(h);
        host.connType = h % 7 == 0 ? ConnType::telnet : ConnType::ssh;
        store.hosts.push_back(std::move(host));
    }
    for (int r = 0; r < ruleCount; ++r) {
        ForwardingRuleRecord rule;
        rule.id = numbered("R", r);
        // Rules cluster on every fifth host; one in fifty names a host that is gone.
        rule.hostId = r % 50 == 0 ? numbered("X", r) : numbered("H", (r * 37 % (hostCount / 5)) * 5);
        rule.type = static_cast<ForwardingType>(r % 3);
        rule.bindAddr = "127.0.0.1";
        rule.bindPort = 10'000 + r;
        if (rule.type != ForwardingType::dynamic) {
            rule.destAddr = "10.0.0." + std::to_string(r % 250);
            rule.destPort = 5432;
        }
        store.rules.push_back(std::move(rule));
    }
    for (int c = 0; c < runningCount; ++c) {
        store.counters[numbered("R", c * (ruleCount / runningCount) + 1)] =
            TunnelCounters{c % 4, std::int64_t(c) * 1'234'567, std::int64_t(c) * 98'765};
    }
    return store;
}

std::vector<ForwardingSection> scannedSections(const std::vector<HostRecord>& hosts,
                                               const std::vector<ForwardingRuleRecord>& rules) {
    std::vector<ForwardingSection> sections;
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        bool hasRules = false;
        for (const ForwardingRuleRecord& rule : rules) {
            if (rule.hostId == hosts[h].id) {
                hasRules = true;
                break;
            }
        }
        if (!hasRules) continue;
        ForwardingSection section{h, {}};
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if (rules[r].hostId == hosts[h].id) section.rules.push_back(r);
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

// What a counters refresh costs the rows: a lookup for each, a text for
// each running one. Returns the texts' total length so nothing is dropped.
std::size_t refreshCounters(const Store& store, const std::vector<ForwardingSection>& sections) {
    std::size_t length = 0;
    for (const ForwardingSection& section : sections) {
        for (const std::size_t index : section.rules) {
            const auto found = store.counters.find(store.rules[index].id);
            if (found != store.counters.end()) length += forwardingCounterText(found->second).size();
        }
    }
    return length;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const Store store = makeStore();
    std::printf("forwarding pane: %d hosts, %d rules, %d running\n", hostCount, ruleCount, runningCount);

    // Both ways give the same sections.
    const std::vector<ForwardingSection> indexed = forwardingSections(store.hosts, store.rules);
    if (indexed != scannedSections(store.hosts, store.rules)) {
        std::fprintf(stderr, "the index and the scan disagree\n");
        return 1;
    }
    std::printf("%zu sections, %zu counters texts' length\n", indexed.size(), refreshCounters(store, indexed));

    std::vector<double> ours;
    std::vector<double> reference;
    std::size_t sink = 0;
    orrindel::bench::interleave(
        rounds,
        [&](int) {
            const auto start = Clock::now();
            const auto sections = forwardingSections(store.hosts, store.rules);
            sink += refreshCounters(store, sections);
            ours.push_back(millisecondsSince(start));
        },
        [&](int) {
            const auto start = Clock::now();
            const auto sections = scannedSections(store.hosts, store.rules);
            sink += refreshCounters(store, sections);
            reference.push_back(millisecondsSince(start));
        });
    const double oursMs = orrindel::bench::median(ours);
    const double referenceMs = orrindel::bench::median(reference);
    std::printf("sections + counters refresh: ours %.3f ms, nested scan %.3f ms (median of %d; %zu)\n", oursMs,
                referenceMs, rounds, sink);
    orrindel::bench::printRatio("forwarding-pane-rebuild", oursMs, referenceMs, "ms", orrindel::bench::Better::lower,
                                3);
    return 0;
}
