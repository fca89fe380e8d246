/*
 * Holds the state of the port-forwarding pane, formats its texts and runs its store work. Public
 * methods start the coroutines of ForwardingViewTasks, which hold the pane by QPointer and hand
 * results back through applyLists(), applyCounters() and patchEnabled(); these change the loaded
 * state and emit the signals. Loads and polls begun by shown() carry a visit number and end once
 * it no longer matches, while writes go on without the pane. The sections are indexes into the
 * loaded hosts and rules, so all three must be replaced together.
 */
#include <app/forwarding/ForwardingView.hpp>

#include <app/forwarding/ForwardingService.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/StoreReads.hpp>

#include <VaultCore/Uuid.hpp>
#include <file-transfer/ByteCountFormat.hpp>

#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <utility>

namespace orrindel {

// Example: hosts A, B, C and rules on C, A, C give the sections {0, [1]} and {2, [0, 2]}; B has
// none.
std::vector<ForwardingSection> forwardingSections(const std::vector<HostRecord>& hosts,
                                                  const std::vector<ForwardingRuleRecord>& rules) {
    // The keys are views of the rules' own hostId strings, valid because `rules` is not changed
    // while the map lives.
    std::unordered_map<std::string_view, std::vector<std::size_t>> byHost;
    byHost.reserve(rules.size());
    for (std::size_t index = 0; index < rules.size(); ++index) byHost[rules[index].hostId].push_back(index);
    std::vector<ForwardingSection> sections;
    for (std::size_t index = 0; index < hosts.size() && !byHost.empty(); ++index) {
        const auto found = byHost.find(hosts[index].id);
        if (found == byHost.end()) continue;
        sections.push_back(ForwardingSection{index, std::move(found->second)});
        // Lets the loop end as soon as each rule with a known host is placed. It also means that a
        // host id occurring twice gets its rules only at its first place.
        byHost.erase(found);
    }
    return sections;
}

QString forwardingEndpointText(const ForwardingRuleRecord& rule) {
    QString text = QString::fromStdString(rule.bindAddr) + QLatin1Char(':') + QString::number(rule.bindPort);
    // A dynamic rule ends here: its destination fields are not read, even when set.
    if (rule.type == ForwardingType::dynamic) return text + QStringLiteral(" (SOCKS)");
    text += QStringLiteral(" \u2192 ");
    text += rule.destAddr ? QString::fromStdString(*rule.destAddr) : QStringLiteral("?");
    text += QLatin1Char(':') + QString::number(rule.destPort.value_or(0));
    return text;
}

namespace {

QString byteCountText(std::int64_t count) {
    // Without the clamp a count of -1 would turn into 18446744073709551615 bytes.
    const auto bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
    return QString::fromStdString(formatByteCount(bytes, CountStyle::binary));
}

}  // namespace

QString forwardingCounterText(const TunnelCounters& counters) {
    return QStringLiteral("\u2191") + byteCountText(counters.bytesUp) + QStringLiteral(" \u2193") +
           byteCountText(counters.bytesDown);
}

// The pane's asynchronous work as named coroutines: their inputs are
// parameters, copied into their frames.
struct ForwardingViewTasks {
    struct Lists {
        std::vector<HostRecord> hosts;
        std::vector<ForwardingRuleRecord> rules;
    };

    // Hosts first, then rules; a failed read is an empty list.
    static asio::awaitable<Lists> read(VaultDatabase database) {
        // Two separate reads: a rule stored between them may name a host missing from the first
        // list, and forwardingSections() then leaves it out. They also fail separately, so the
        // hosts can load without the rules.
        std::optional<std::vector<HostRecord>> hosts = co_await fetchAllRows<HostRecord>(database);
        std::optional<std::vector<ForwardingRuleRecord>> rules = co_await fetchAllRows<ForwardingRuleRecord>(database);
        Lists lists;
        if (hosts) lists.hosts = std::move(*hosts);
        if (rules) lists.rules = std::move(*rules);
        co_return lists;
    }

    // Unlike loadOnScreen(), this applies the lists even while the pane is hidden, so an edit that
    // ends late still shows up next time.
    static asio::awaitable<void> reload(QPointer<ForwardingView> view, VaultDatabase database) {
        Lists lists = co_await read(database);
        if (view) view->applyLists(std::move(lists.hosts), std::move(lists.rules));
    }

    // The load of one time on screen: dropped once the pane has left it.
    static asio::awaitable<void> loadOnScreen(QPointer<ForwardingView> view, VaultDatabase database, unsigned visit) {
        Lists lists = co_await read(database);
        // onScreen_ alone is not enough. A load of visit 1 may end after hidden() made it 2 and
        // shown() made it 3: the pane is on screen, but 1 differs from 3 and the load of visit 3
        // fills the lists.
        if (!view || !view->onScreen_ || view->visit_ != visit) co_return;
        view->applyLists(std::move(lists.hosts), std::move(lists.rules));
    }

    // The null test must come first. Each use after a wait needs this check again, since pane,
    // visit and service can all change meanwhile.
    static bool stillPolling(const QPointer<ForwardingView>& view, unsigned visit) {
        return view && view->onScreen_ && view->visit_ == visit && view->forwarding_;
    }

    static asio::awaitable<void> poll(QPointer<ForwardingView> view, unsigned visit) {
        while (stillPolling(view, visit)) {
            std::map<std::string, TunnelCounters> counters = co_await view->forwarding_->tunnelCounters();
            // The pane may have gone during the request; an answer for a hidden or closed pane is
            // dropped before `view` is used.
            if (!stillPolling(view, visit)) co_return;
            view->applyCounters(std::move(counters));
            // Read in each round, so a new interval applies from the next wait. The pause starts
            // after the answer, so requests of one visit do not overlap: a 300 ms answer and a
            // 1000 ms interval make a round of 1300 ms.
            const std::chrono::milliseconds interval = view->pollInterval_;
            co_await guiDelay(interval);
        }
    }

    // All inputs are taken by value because this can outlive the pane that started it.
    static asio::awaitable<void> save(QPointer<ForwardingView> view, VaultDatabase database,
                                      QPointer<ForwardingService> service, std::function<void()> failed,
                                      ForwardingRuleRecord rule, bool known) {
        const auto repository = database.repository<ForwardingRuleRecord>();
        bool written = false;
        try {
            if (known) {
                auto write = repository.update(std::move(rule), asio::use_awaitable);
                co_await std::move(write);
            } else {
                auto write = repository.insert(std::move(rule), asio::use_awaitable);
                co_await std::move(write);
            }
            written = true;
        } catch (const std::exception&) {
        }
        // May run after the pane is gone, so the callback must not rely on it. An empty callback
        // is allowed.
        if (!written && failed) failed();
        // Reloaded after a failure too, so that the lists show what the store holds. The reconcile
        // comes last, so the pane need not wait for forwards to stop or start.
        co_await reload(view, database);
        if (service) co_await service->reconcile();
    }

    static asio::awaitable<void> remove(QPointer<ForwardingView> view, VaultDatabase database,
                                        QPointer<ForwardingService> service, std::function<void()> failed,
                                        std::string ruleID) {
        bool removed = false;
        try {
            auto write = database.repository<ForwardingRuleRecord>().remove(std::move(ruleID), asio::use_awaitable);
            co_await std::move(write);
            removed = true;
        } catch (const std::exception&) {
        }
        if (!removed && failed) failed();
        co_await reload(view, database);
        // This reconcile, not the delete itself, brings the running forward in line with the
        // missing rule.
        if (service) co_await service->reconcile();
    }

    static asio::awaitable<void> setEnabled(QPointer<ForwardingView> view, VaultDatabase database,
                                            QPointer<ForwardingService> service, std::function<void()> failed,
                                            ForwardingRuleRecord rule, bool enabled) {
        if (!service) co_return;
        // Copied first, because the rule is moved into setRule() on the next line.
        const std::string ruleID = rule.id;
        const bool written = co_await service->setRule(std::move(rule), enabled);
        if (written) {
            // setRule() has already reconciled, and only one flag differs, so the loaded rule is
            // patched without reading the lists again.
            if (view) view->patchEnabled(ruleID, enabled);
            co_return;
        }
        // The store does not hold what the switch would show: read it again.
        if (failed) failed();
        co_await reload(view, database);
    }
};

// The service must exist here, but is kept as a QPointer because tasks may run after it has gone.
// Nothing is read yet: the lists stay empty until shown() or load().
ForwardingView::ForwardingView(VaultDatabase database, ForwardingService& forwarding,
                               std::function<void()> onWriteFailed, QObject* parent)
    : QObject(parent), database_(std::move(database)), forwarding_(&forwarding), onWriteFailed_(std::move(onWriteFailed)) {
    connect(&forwarding, &ForwardingService::connectedHostIDsChanged, this,
            &ForwardingView::connectedHostIDsChanged);
}

ForwardingView::~ForwardingView() = default;

std::vector<HostRecord> ForwardingView::sshHosts() const {
    std::vector<HostRecord> hosts;
    std::copy_if(hosts_.begin(), hosts_.end(), std::back_inserter(hosts),
                 [](const HostRecord& host) { return host.connType == ConnType::ssh; });
    return hosts;
}

std::vector<HostRecord> ForwardingView::hostsWithRules() const {
    std::vector<HostRecord> hosts;
    // The index is valid because applyLists() replaces hosts_ and sections_ in one go.
    for (const ForwardingSection& section : sections_) hosts.push_back(hosts_[section.host]);
    return hosts;
}

// Gives copies, which stay usable after the next load; an unknown host or one without rules gives
// an empty list.
std::vector<ForwardingRuleRecord> ForwardingView::rulesFor(const std::string& hostID) const {
    std::vector<ForwardingRuleRecord> rules;
    for (const ForwardingSection& section : sections_) {
        if (hosts_[section.host].id != hostID) continue;
        for (const std::size_t index : section.rules) rules.push_back(rules_[index]);
    }
    return rules;
}

// Asks the service each time and keeps no copy; false once the service is gone.
bool ForwardingView::isConnected(const std::string& hostID) const {
    return forwarding_ && forwarding_->connectedHostIDs().contains(hostID);
}

// A second call without hidden() between is ignored, or two polls would run for the same visit.
void ForwardingView::shown() {
    if (onScreen_) return;
    onScreen_ = true;
    // Raised before the tasks start, so both carry the number of this visit.
    ++visit_;
    spawnOnGui(this, ForwardingViewTasks::loadOnScreen(QPointer<ForwardingView>(this), database_, visit_));
    spawnOnGui(this, ForwardingViewTasks::poll(QPointer<ForwardingView>(this), visit_));
}

void ForwardingView::hidden() {
    if (!onScreen_) return;
    onScreen_ = false;
    // Nothing is cancelled here: the load and the poll find the number changed at their next check
    // and end.
    ++visit_;
}

void ForwardingView::load() { spawnOnGui(this, ForwardingViewTasks::reload(QPointer<ForwardingView>(this), database_)); }

// Only fills the editor. Nothing is stored until save(), where the fresh id matches no loaded rule
// and so leads to an insert.
void ForwardingView::addRule() {
    ForwardingRuleRecord rule;
    rule.id = newUuidText();
    const auto ssh = std::find_if(hosts_.begin(), hosts_.end(),
                                  [](const HostRecord& host) { return host.connType == ConnType::ssh; });
    // With no SSH host loaded, the rule opens without a host chosen.
    if (ssh != hosts_.end()) rule.hostId = ssh->id;
    rule.type = ForwardingType::local;
    rule.bindAddr = "127.0.0.1";
    // Stands for a port not yet typed: the form shows a bind port below 1 as empty.
    rule.bindPort = 0;
    rule.enabled = false;
    editorRule_ = std::move(rule);
    emit editorRuleChanged();
}

void ForwardingView::edit(const ForwardingRuleRecord& rule) {
    // A copy, so a reload while the editor is open does not change what is being edited.
    editorRule_ = rule;
    emit editorRuleChanged();
}

void ForwardingView::closeEditor() {
    // Closing twice emits only once.
    if (!editorRule_) return;
    editorRule_.reset();
    emit editorRuleChanged();
}

void ForwardingView::save(const ForwardingRuleRecord& rule) {
    // Judged by the lists as loaded at the time of the call, not by the store.
    const bool known = std::any_of(rules_.begin(), rules_.end(),
                                   [&](const ForwardingRuleRecord& loaded) { return loaded.id == rule.id; });
    // Not owned by the pane: the write, the reload and the reconcile go on
    // when the pane closes meanwhile.
    spawnOnGui(ForwardingViewTasks::save(QPointer<ForwardingView>(this), database_, forwarding_, onWriteFailed_, rule,
                                         known));
}

// Only the id is passed on. The task is not owned by the pane, so the delete ends even if the pane
// closes.
void ForwardingView::deleteRule(const ForwardingRuleRecord& rule) {
    spawnOnGui(ForwardingViewTasks::remove(QPointer<ForwardingView>(this), database_, forwarding_, onWriteFailed_,
                                           rule.id));
}

// The loaded rule is left as it is here; the task patches or reloads it when the service has
// answered.
void ForwardingView::setEnabled(const ForwardingRuleRecord& rule, bool enabled) {
    spawnOnGui(ForwardingViewTasks::setEnabled(QPointer<ForwardingView>(this), database_, forwarding_, onWriteFailed_,
                                               rule, enabled));
}

void ForwardingView::applyLists(std::vector<HostRecord> hosts, std::vector<ForwardingRuleRecord> rules) {
    hosts_ = std::move(hosts);
    rules_ = std::move(rules);
    // Rebuilt before the signal: the old indexes belong to the old vectors and could point past
    // the end of shorter ones.
    sections_ = forwardingSections(hosts_, rules_);
    emit listsChanged();
}

void ForwardingView::applyCounters(std::map<std::string, TunnelCounters> counters) {
    // Replaced as a whole, not merged, so a rule missing from the answer loses its old figures.
    counters_ = std::move(counters);
    emit countersChanged();
}

// Changes the flag in place, so the order of rules_ and the indexes in sections_ stay valid. If a
// reload has removed the rule meanwhile, nothing is emitted.
void ForwardingView::patchEnabled(const std::string& ruleID, bool enabled) {
    const auto found = std::find_if(rules_.begin(), rules_.end(),
                                    [&](const ForwardingRuleRecord& rule) { return rule.id == ruleID; });
    if (found == rules_.end()) return;
    found->enabled = enabled;
    emit ruleChanged(QString::fromStdString(ruleID));
}

}  // namespace orrindel
