#pragma once

#include <app/forwarding/ForwardingService.hpp>

#include <SSHEngine/TunnelCounters.hpp>
#include <vault-records/VaultRecords.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {

// One host's section of the rule list: the host's index in the loaded hosts
// and the indexes of its rules in the loaded rules, in store order.
struct ForwardingSection {
    std::size_t host = 0;
    std::vector<std::size_t> rules;

    bool operator==(const ForwardingSection&) const = default;
};

// The sections of the rule list: every host that at least one rule names,
// in the order of `hosts`, each with its rules in the order of `rules`.
// Rules whose host is not among `hosts` are in no section. Built from one
// host id → rules index, so the work grows with hosts plus rules.
std::vector<ForwardingSection> forwardingSections(const std::vector<HostRecord>& hosts,
                                                  const std::vector<ForwardingRuleRecord>& rules);

// Where a rule listens and where it leads: "127.0.0.1:8080 → 10.0.0.5:5432",
// "?" and 0 for a missing destination; a dynamic rule reads
// "127.0.0.1:1080 (SOCKS)".
QString forwardingEndpointText(const ForwardingRuleRecord& rule);

// A running rule's bytes: "↑" and the bytes up, " ↓" and the bytes down,
// each counted in units of 1024 bytes.
QString forwardingCounterText(const TunnelCounters& counters);

// The state of the port-forwarding pane: the hosts and rules of the store
// as last loaded, the counters the service answered last and the rule open
// in the editor. All of it lives on the GUI thread.
//
// While the pane is on screen (shown() … hidden()) it loads once and asks
// the service for the counters again one interval after each answer; once
// hidden, no further request is made and a load still running is not
// applied. Saves, deletes and switches run to their end even when the pane
// goes meanwhile: the write, then (while the pane still exists) a reload,
// then the service's reconcile. A failed write is reported through
// onWriteFailed.
class ForwardingView final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultPollInterval{1000};

    ForwardingView(VaultDatabase database, ForwardingService& forwarding, std::function<void()> onWriteFailed,
                   QObject* parent = nullptr);
    ~ForwardingView() override;

    const std::vector<HostRecord>& hosts() const noexcept { return hosts_; }
    const std::vector<ForwardingRuleRecord>& rules() const noexcept { return rules_; }
    const std::map<std::string, TunnelCounters>& counters() const noexcept { return counters_; }
    const std::optional<ForwardingRuleRecord>& editorRule() const noexcept { return editorRule_; }
    const std::vector<ForwardingSection>& sections() const noexcept { return sections_; }
    ForwardingService& forwarding() const noexcept { return *forwarding_; }

    // The SSH hosts, in store order: the hosts a new rule can go on.
    std::vector<HostRecord> sshHosts() const;
    // The hosts (of any kind) that carry at least one rule, in store order.
    std::vector<HostRecord> hostsWithRules() const;
    // The rules of the host with this id, in store order.
    std::vector<ForwardingRuleRecord> rulesFor(const std::string& hostID) const;
    bool isConnected(const std::string& hostID) const;

    // The pane came on screen / left it.
    void shown();
    void hidden();
    bool onScreen() const noexcept { return onScreen_; }
    void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

    // Reads the hosts, then the rules; a failed read gives an empty list.
    void load();

    // Opens the editor on a new rule: the first SSH host, 127.0.0.1, no
    // port, no destination, off, a fresh id.
    void addRule();
    void edit(const ForwardingRuleRecord& rule);
    // The editor closed, however.
    void closeEditor();

    // The editor's save: updates the stored rule with this id, else inserts.
    void save(const ForwardingRuleRecord& rule);
    void deleteRule(const ForwardingRuleRecord& rule);
    // Stores the switch through the service; the loaded copy follows only
    // once it has answered, and a failed write reloads instead.
    void setEnabled(const ForwardingRuleRecord& rule, bool enabled);

signals:
    // hosts and rules were replaced (a load ended); sections rebuilt.
    void listsChanged();
    // The loaded copy of one rule changed in place (its switch).
    void ruleChanged(const QString& ruleID);
    // An answer of the service replaced the counters (also when equal).
    void countersChanged();
    void editorRuleChanged();
    void connectedHostIDsChanged();

private:
    friend struct ForwardingViewTasks;

    void applyLists(std::vector<HostRecord> hosts, std::vector<ForwardingRuleRecord> rules);
    void applyCounters(std::map<std::string, TunnelCounters> counters);
    void patchEnabled(const std::string& ruleID, bool enabled);

    VaultDatabase database_;
    QPointer<ForwardingService> forwarding_;
    std::function<void()> onWriteFailed_;
    std::vector<HostRecord> hosts_;
    std::vector<ForwardingRuleRecord> rules_;
    std::vector<ForwardingSection> sections_;
    std::map<std::string, TunnelCounters> counters_;
    std::optional<ForwardingRuleRecord> editorRule_;
    std::chrono::milliseconds pollInterval_ = defaultPollInterval;
    bool onScreen_ = false;
    // Counts the pane's times on screen: work of an earlier one stops.
    unsigned visit_ = 0;
};

}  // namespace orrindel
