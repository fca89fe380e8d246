// The sidebar's rows for a large store: 10,000 hosts in 1,000 groups nested
// six deep across 10 vaults, with logins, keys and some warnings. Times a
// full build (the index of the loaded lists, then the rows) and one build of
// the rows per keystroke of a search, each against the 10 ms budget a
// rebuild may take on the GUI thread; and, for comparison, the same rows
// made the literal way, scanning the lists again for every row.

#include <app/main-window/GroupTree.hpp>
#include <app/main-window/HostWarning.hpp>
#include <app/main-window/SidebarRows.hpp>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;

// The store's numbers fit together: makeStore gives group g and host h to vault g or h modulo
// vaultCount, so groupCount should stay a multiple of vaultCount or the vaults get unequal shares
// of groups. With these values each vault has 100 groups, sixteen chains of six and one of four.
constexpr int vaultCount = 10;
constexpr int groupCount = 1'000;
constexpr int nesting = 6;
constexpr int hostCount = 10'000;
constexpr int identityCount = 500;
constexpr int keyCount = 300;
constexpr double budgetMs = 10;

// The same prefix and number give the same id again, so records can refer to each other without a
// lookup, even to a record that does not exist. numbered("G", 23) is
// "G00000017-0000-4000-8000-000000000023", 37 characters, well within the buffer.
std::string numbered(const char* prefix, int i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%08X-0000-4000-8000-%012d", prefix, i, i);
    return text;
}

SidebarLists makeStore() {
    std::vector<VaultRecord> vaults;
    for (int v = 0; v < vaultCount; ++v) {
        vaults.push_back({numbered("V", v), "Vault " + std::to_string(v), VaultColor::blue, v, "", ""});
    }
    // Each vault holds chains of groups six deep: a group's parent is the
    // group before it unless it starts a chain.
    std::vector<HostGroupRecord> groups;
    for (int g = 0; g < groupCount; ++g) {
        const int inVault = g / vaultCount;
        const int v = g % vaultCount;
        std::optional<std::string> parent;
        // Stepping back by vaultCount stays in the same vault. Group 23 has parent 13, which has
        // parent 3; group 3 is first in its vault and starts a chain.
        if (inVault % nesting != 0) parent = numbered("G", g - vaultCount);
        // 997 shares no factor with 1000, so the thousand names are all different and out of list
        // order: group 1 is "group 997", group 2 is "group 994". This gives the sort real work.
        groups.push_back({numbered("G", g), numbered("V", v), parent, "group " + std::to_string(997 * g % 1000),
                          g % 3, "", ""});
    }
    std::vector<KeyRecord> keys;
    for (int k = 0; k < keyCount; ++k) {
        keys.push_back({numbered("K", k), "key", KeyType::ed25519, "", "", {}, PassphrasePolicy::none, {}, "", ""});
    }
    std::vector<IdentityRecord> identities;
    for (int i = 0; i < identityCount; ++i) {
        // Some key logins name a key that is gone.
        std::optional<std::string> key = numbered("K", i % (keyCount + 20));
        // Keys end at 299, so logins 300 to 319 name missing ones. Only the odd logins use key
        // authentication, so just ten of these lead to a warning.
        identities.push_back({numbered("I", i), "login " + std::to_string(i), "deploy",
                              i % 2 ? AuthMethod::key : AuthMethod::password, key, {}, "", ""});
    }
    std::vector<HostRecord> hosts;
    for (int h = 0; h < hostCount; ++h) {
        HostRecord host;
        host.id = numbered("H", h);
        // The same h % vaultCount goes into the group number below, which keeps a host and its
        // group in one vault. Host 123 is in vault 3: 123 * 7 % 1000 is 861, rounded down to 860,
        // plus 3 gives group 863.
        host.vaultId = numbered("V", h % vaultCount);
        // Every tenth host at its vault's top level, the others in a group of their vault.
        if (h % 10 != 0) host.groupId = numbered("G", (h * 7) % groupCount / vaultCount * vaultCount + h % vaultCount);
        // Three of four hosts are "web-", so the first letters typed in the search keep most rows
        // and the later digits cut them down.
        host.label = (h % 4 ? "web-" : "db-") + std::to_string(h);
        host.address = "10." + std::to_string(h / 65536 % 256) + "." + std::to_string(h / 256 % 256) + "." +
                       std::to_string(h % 256);
        host.connType = h % 50 ? ConnType::ssh : ConnType::telnet;
        host.port = 22;
        // Remainders from 500 to 509 name logins that do not exist. Host 503 refers to login 503
        // and so gets a warning, while a host divisible by 3 has no login and gets none.
        if (h % 3) host.identityId = numbered("I", h % (identityCount + 10));
        // The last host to get a jump host is 9991, and 9992 exists, so no jump host is missing
        // here; the check still costs the literal way a scan.
        if (h % 97 == 0) host.jumpHostId = numbered("H", h + 1);
        hosts.push_back(std::move(host));
    }
    return {std::make_shared<const std::vector<VaultRecord>>(std::move(vaults)),
            std::make_shared<const std::vector<HostRecord>>(std::move(hosts)),
            std::make_shared<const std::vector<HostGroupRecord>>(std::move(groups)),
            std::make_shared<const std::vector<IdentityRecord>>(std::move(identities)),
            std::make_shared<const std::vector<KeyRecord>>(std::move(keys))};
}

// Whatever the work creates and drops inside the call is timed too, such as the temporary row list
// whose size is taken. Results that are needed later must be stored in captured variables.
double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's order is kept. The list must not be empty; with an even
// count the upper of the two middle values is returned, the fourth of six.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The rows made as the description of the list reads, every step a scan of
// the whole lists: the groups of each place filtered and sorted anew, each
// group's count from a walk of its descendants, each place's hosts filtered
// from all hosts, each host's warning from scans of the logins, keys and hosts.
struct LiteralRow {
    // 0 is a vault, 1 a group and 2 a host. main compares these with the numeric values of
    // SidebarRow::Kind, so both must keep the same numbering.
    int kind;
    // An index into the list that the kind selects, not an id.
    std::size_t record;
    int count;
    bool warned;
};

class LiteralSidebar {
public:
    LiteralSidebar(const SidebarLists& lists, QString search) : l_(lists), search_(std::move(search)) {}

    // Good for one call per object, since the collected rows are moved out. Counts ignore the
    // search, which only hides host rows.
    std::vector<LiteralRow> rows() {
        for (std::size_t v = 0; v < l_.vaults->size(); ++v) {
            int count = 0;
            for (const HostRecord& h : *l_.hosts) count += h.vaultId == (*l_.vaults)[v].id;
            out_.push_back({0, v, count, false});
            levelRows((*l_.vaults)[v].id, std::nullopt, 0);
        }
        return std::move(out_);
    }

private:
    // Writes one level and recurses into each group. Two empty optionals compare equal, so the
    // call with no parent finds the top-level groups. Groups whose parents form a loop are never
    // reached from there, so they cannot cause endless recursion.
    void levelRows(const std::string& vault, const std::optional<std::string>& parent, int depth) {
        std::vector<std::size_t> level;
        for (std::size_t g = 0; g < l_.groups->size(); ++g) {
            const HostGroupRecord& group = (*l_.groups)[g];
            if (group.vaultId == vault && group.parentId == parent) level.push_back(g);
        }
        // Groups that groupOrderLess ranks equal keep their list order, which makes the result
        // repeatable.
        std::stable_sort(level.begin(), level.end(),
                         [&](std::size_t a, std::size_t b) { return groupOrderLess((*l_.groups)[a], (*l_.groups)[b]); });
        for (std::size_t g : level) {
            const HostGroupRecord& group = (*l_.groups)[g];
            // The group's own id is added so that its direct hosts count as well. For group 3 the
            // list holds 3, 13, 23, 33, 43 and 53.
            std::vector<std::string> subtree = descendantGroups(*l_.groups, group.id);
            subtree.push_back(group.id);
            int count = 0;
            for (const HostRecord& h : *l_.hosts) {
                count += h.groupId && std::find(subtree.begin(), subtree.end(), *h.groupId) != subtree.end();
            }
            out_.push_back({1, g, count, false});
            // Subgroups come before the group's own hosts. The final comparison goes row by row,
            // so this order matters.
            levelRows(vault, group.id, depth + 1);
            visibleHosts(vault, group.id);
        }
        // Only the top level adds its hosts here; a nested group's hosts are added by the loop of
        // the call that wrote its row.
        if (!parent) visibleHosts(vault, std::nullopt);
    }

    void visibleHosts(const std::string& vault, const std::optional<std::string>& group) {
        for (std::size_t h = 0; h < l_.hosts->size(); ++h) {
            const HostRecord& host = (*l_.hosts)[h];
            if (host.vaultId != vault) continue;
            // The group is tested only after the search, so a search converts and compares the
            // text of a vault's 1,000 hosts again for each of its 101 places.
            if (!search_.isEmpty() && !QString::fromStdString(host.label).contains(search_, Qt::CaseInsensitive) &&
                !QString::fromStdString(host.address).contains(search_, Qt::CaseInsensitive)) {
                continue;
            }
            if (host.groupId != group) continue;
            out_.push_back({2, h, 0, warned(host)});
        }
    }

    // Only SSH hosts with a login can be warned about. The checks run from missing login to
    // missing key to missing jump host, and the first hit decides; which one it was is not kept.
    bool warned(const HostRecord& host) const {
        if (host.connType != ConnType::ssh || !host.identityId) return false;
        const auto identity = std::find_if(l_.identities->begin(), l_.identities->end(),
                                           [&](const IdentityRecord& i) { return i.id == *host.identityId; });
        if (identity == l_.identities->end()) return true;
        // A password login may also carry a key id, as the even ones in makeStore do, but it is
        // not looked at.
        if (identity->authMethod == AuthMethod::key &&
            (!identity->keyId || std::none_of(l_.keys->begin(), l_.keys->end(),
                                              [&](const KeyRecord& k) { return k.id == *identity->keyId; }))) {
            return true;
        }
        return host.jumpHostId && std::none_of(l_.hosts->begin(), l_.hosts->end(),
                                               [&](const HostRecord& h) { return h.id == *host.jumpHostId; });
    }

    // Held by reference, so the lists must outlive this object.
    const SidebarLists& l_;
    QString search_;
    std::vector<LiteralRow> out_;
};

}  // namespace

// The exit code reports only whether both ways agree. Going over the budget shows in the ratio but
// does not fail the run.
int main() {
    const SidebarLists lists = makeStore();
    std::printf("sidebar rows: %d hosts in %d groups (%d deep) across %d vaults, %d logins, %d keys\n", hostCount,
                groupCount, nesting, vaultCount, identityCount, keyCount);

    std::size_t rowCount = 0;
    std::vector<double> full;
    std::vector<double> indexOnly;
    for (int run = 0; run < 15; ++run) {
        // Declared outside the timed work, so the rows can be built from it and its destruction is
        // not measured.
        std::unique_ptr<SidebarIndex> index;
        indexOnly.push_back(millisecondsOf([&] { index = std::make_unique<SidebarIndex>(lists); }));
        full.push_back(indexOnly.back() + millisecondsOf([&] { rowCount = buildSidebarRows(*index, {}).size(); }));
    }
    const double fullMs = median(full);
    std::printf("full build (index + %zu rows): %.2f ms (index alone %.2f ms), median of %zu\n", rowCount, fullMs,
                median(indexOnly), full.size());

    // One index serves every search, because typing changes only the view state and not the lists.
    const SidebarIndex index(lists);
    const QString typed = QStringLiteral("web-12");
    std::vector<double> keystrokes;
    double worstKeystroke = 0;
    for (qsizetype n = 1; n <= typed.size(); ++n) {
        SidebarViewState state;
        state.search = typed.left(n);
        std::vector<double> runs;
        std::size_t shown = 0;
        for (int run = 0; run < 9; ++run) {
            runs.push_back(millisecondsOf([&] { shown = buildSidebarRows(index, state).size(); }));
        }
        const double ms = median(runs);
        // This is the largest of the per-prefix medians, not the slowest single run, so one hiccup
        // does not set it.
        worstKeystroke = std::max(worstKeystroke, ms);
        keystrokes.push_back(ms);
        std::printf("  search \"%s\": %zu rows in %.2f ms\n", state.search.toStdString().c_str(), shown, ms);
    }
    std::printf("rows per search keystroke: worst %.2f ms, median %.2f ms\n", worstKeystroke, median(keystrokes));

    std::vector<LiteralRow> literal;
    // Run once only, being slow; the rows are kept for the comparison below.
    const double literalMs = millisecondsOf([&] { literal = LiteralSidebar(lists, {}).rows(); });
    const double literalSearchMs =
        millisecondsOf([&] { LiteralSidebar(lists, QStringLiteral("web-1")).rows(); });
    std::printf("literal per-row scans: full %.1f ms, one search keystroke %.1f ms\n", literalMs, literalSearchMs);
    // Both ways must give the same rows, counts and warnings.
    const std::vector<SidebarRow> ours = buildSidebarRows(index, {});
    bool same = ours.size() == literal.size();
    // Stops at the first difference. Sizes are compared beforehand, so literal[i] is always in
    // range.
    for (std::size_t i = 0; same && i < ours.size(); ++i) {
        const SidebarRow& row = ours[i];
        const LiteralRow& other = literal[i];
        same = static_cast<int>(row.kind) == other.kind && row.record == other.record;
        if (row.kind == SidebarRow::Kind::vault) same = same && index.vaultHostCount(row.record) == other.count;
        if (row.kind == SidebarRow::Kind::group) same = same && index.groupHostCount(row.record) == other.count;
        // Only the presence of a warning is compared, not its kind.
        if (row.kind == SidebarRow::Kind::host) same = same && index.hostWarning(row.record).has_value() == other.warned;
    }
    std::printf("the literal rows %s\n", same ? "match ours" : "DIFFER from ours");

    // Below 1 is within budget: 4 ms against 10 ms gives 0.400.
    std::printf("ratio sidebar-rows ours=%.2f reference=%.1f unit=ms ratio=%.3f better=lower\n", fullMs, budgetMs,
                fullMs / budgetMs);
    return same ? 0 : 1;
}
