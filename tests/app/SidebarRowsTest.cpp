/*
 * Checks how record lists become sidebar rows, host warnings and context menus, working on plain
 * values with no window on screen. A test fills the vectors of a Store; outline() wraps them in
 * shared lists, builds a SidebarIndex, asks buildSidebarRows for the rows under a view state and
 * prints them as text, so a whole tree compares in one expectation. texts() does the same for
 * menus. A row names its record by position, so the rows and the index that resolves them have to
 * come from the same lists. hostWarning and descendantGroups are called directly on small lists.
 */
#include "SidebarTestSupport.hpp"

#include <app/main-window/GroupTree.hpp>
#include <app/main-window/HostWarning.hpp>
#include <app/main-window/SidebarMenus.hpp>
#include <app/main-window/SidebarRows.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using OptText = std::optional<std::string>;

using test::sidebarGroup;
using test::sidebarHost;
using test::sidebarVault;

// Tests fill these vectors in whatever order they want to count as load order. That order is part
// of what is tested: hosts keep it, and so do groups whose sort order and name tie.
struct Store {
    std::vector<VaultRecord> vaults;
    std::vector<HostGroupRecord> groups;
    std::vector<HostRecord> hosts;
    std::vector<IdentityRecord> identities;
    std::vector<KeyRecord> keys;

    // Copies the vectors into new shared lists, so an index built earlier doesn't see later edits
    // to the store.
    SidebarLists lists() const {
        // The aggregate is filled by position and takes hosts before groups, unlike the members
        // above. The element types differ, so a swap fails to compile instead of mixing up the
        // lists.
        return {std::make_shared<const std::vector<VaultRecord>>(vaults),
                std::make_shared<const std::vector<HostRecord>>(hosts),
                std::make_shared<const std::vector<HostGroupRecord>>(groups),
                std::make_shared<const std::vector<IdentityRecord>>(identities),
                std::make_shared<const std::vector<KeyRecord>>(keys)};
    }
};

// The rows as an outline: "-" expanded, "+" collapsed (by the set alone),
// host counts in brackets, two spaces of indentation per level (hosts one
// level further in than groups of their depth, so they stand out), "!"
// after a host with a warning and "*" after a row in rename.
std::vector<std::string> outline(const Store& store, const SidebarViewState& state = {}) {
    // Built anew on each call, so the outline reflects the store as it is now. A test can change
    // the view state or the records between two calls.
    const SidebarIndex index(store.lists());
    std::vector<std::string> out;
    for (const SidebarRow& row : buildSidebarRows(index, state)) {
        std::string line;
        switch (row.kind) {
        case SidebarRow::Kind::vault:
            // The count is asked of the index instead of being derived from the printed rows,
            // which is how the tests see that folding and searching leave it alone.
            line = (row.collapsed ? "+ " : "- ") + index.vault(row.record).name + " [" +
                   std::to_string(index.vaultHostCount(row.record)) + "]";
            break;
        case SidebarRow::Kind::group:
            // A top-level group has depth 0 and gets two spaces, its subgroup has depth 1 and gets
            // four.
            line = std::string(2 * (row.depth + 1), ' ') + (row.collapsed ? "+ " : "- ") +
                   index.group(row.record).name + " [" + std::to_string(index.groupHostCount(row.record)) + "]";
            break;
        case SidebarRow::Kind::host:
            // An ungrouped host has depth 0 and gets four spaces; a host in a top-level group has
            // depth 1 and gets six. Hosts are therefore never level with the group that holds
            // them.
            line = std::string(2 * (row.depth + 2), ' ') + index.host(row.record).label;
            // Marks just that there is a warning. The wording is checked in HostWarningTest.
            if (index.hostWarning(row.record)) line += " !";
            break;
        }
        if (row.editing) line += " *";
        out.push_back(line);
    }
    return out;
}

using Lines = std::vector<std::string>;

// Groups compare by sort order first, so "aardvark" with 1 comes after both groups with 0. Among
// those, "Beta" precedes "alpha" because B (U+0042) is below a (U+0061): case is not folded. Hosts
// are not sorted at all, as "root-b" stays ahead of "root-a".
TEST(SidebarRowsTest, GroupsComeBeforeHostsAndSortBySortOrderThenByCodePoint) {
    Store store;
    store.vaults = {sidebarVault("V1", "Work"), sidebarVault("V2", "Home")};
    store.groups = {
        sidebarGroup("G-late", "V1", {}, "aardvark", 1),
        sidebarGroup("G-alpha", "V1", {}, "alpha"),
        sidebarGroup("G-beta", "V1", {}, "Beta"),
        // Canonically equal names keep the order they were loaded in.
        sidebarGroup("G-e2", "V1", "G-beta", "e\u0301t\u00E9"),
        sidebarGroup("G-e1", "V1", "G-beta", "\u00E9te\u0301"),
        // U+1F600 is stored as the surrogates D83D DE00, which would sort
        // before U+FF5E unit by unit; by code point it comes after.
        sidebarGroup("G-emoji", "V1", "G-alpha", "\U0001F600"),
        sidebarGroup("G-tilde", "V1", "G-alpha", "\uFF5E"),
    };
    // H5 sits two levels down, so it shows in the count of its own group and of Beta, which has
    // one direct host and one below: 2. Work counts these two and its two ungrouped hosts: 4.
    store.hosts = {
        sidebarHost("H1", "V1", {}, "root-b"),
        sidebarHost("H2", "V1", "G-beta", "in-beta"),
        sidebarHost("H3", "V2", {}, "home-1"),
        sidebarHost("H4", "V1", {}, "root-a"),
        sidebarHost("H5", "V1", "G-e1", "deep"),
    };
    // Inside a group the subgroups come first, which is why "in-beta" follows both subgroups of
    // Beta although it was loaded before "deep".
    EXPECT_EQ(outline(store), (Lines{
                                  "- Work [4]",
                                  "  - Beta [2]",
                                  "    - e\u0301t\u00E9 [0]",
                                  "    - \u00E9te\u0301 [1]",
                                  "        deep",
                                  "      in-beta",
                                  "  - alpha [0]",
                                  "    - \uFF5E [0]",
                                  "    - \U0001F600 [0]",
                                  "  - aardvark [0]",
                                  "    root-b",
                                  "    root-a",
                                  "- Home [1]",
                                  "    home-1",
                              }));
}

// A search removes host rows and nothing else: vaults and groups without a match keep their rows
// and their full counts. Folded items keep the "+" of the collapse set while their content is
// listed below them.
TEST(SidebarRowsTest, ASearchFiltersHostsAndShowsEverythingExpandedWithoutChangingCounts) {
    Store store;
    store.vaults = {sidebarVault("V1", "Work"), sidebarVault("V2", "Empty"), sidebarVault("V3", "Folded")};
    store.groups = {
        sidebarGroup("G1", "V1", {}, "Databases"),
        sidebarGroup("G2", "V1", {}, "Web"),
        sidebarGroup("G3", "V3", {}, "Inner"),
    };
    // The hosts cover the ways to match "db": ignoring case in "DB-primary", inside a word in
    // "mydb", and by address in "frontend". "cache" and "web 1" have it in neither field and drop
    // out.
    store.hosts = {
        sidebarHost("H1", "V1", "G1", "DB-primary"),
        sidebarHost("H2", "V1", "G1", "cache"),
        sidebarHost("H3", "V1", {}, "mydb"),
        sidebarHost("H4", "V1", "G2", "frontend", "db.internal"),
        sidebarHost("H5", "V1", "G2", "web 1", "10.0.0.9"),
        sidebarHost("H6", "V3", "G3", "old db"),
    };
    struct Case {
        const char* search;
        Lines rows;
    };
    // For " db" just "old db" is left, since a space must come directly before the letters. "mydb"
    // lacks the space and "DB-primary" has nothing before its first letter.
    const Case cases[] = {
        {"db",
         {"- Work [5]", "  - Databases [2]", "      DB-primary", "  - Web [2]", "      frontend", "    mydb",
          "- Empty [0]", "+ Folded [1]", "  + Inner [1]", "      old db"}},
        // Neither trimmed nor split: the space is part of what is looked for.
        {" ",
         {"- Work [5]", "  - Databases [2]", "  - Web [2]", "      web 1", "- Empty [0]", "+ Folded [1]",
          "  + Inner [1]", "      old db"}},
        {" db", {"- Work [5]", "  - Databases [2]", "  - Web [2]", "- Empty [0]", "+ Folded [1]", "  + Inner [1]",
                 "      old db"}},
        {"zzz", {"- Work [5]", "  - Databases [2]", "  - Web [2]", "- Empty [0]", "+ Folded [1]", "  + Inner [1]"}},
        // Without a search the folded vault shows its row alone.
        {"", {"- Work [5]", "  - Databases [2]", "      DB-primary", "      cache", "  - Web [2]", "      frontend",
              "      web 1", "    mydb", "- Empty [0]", "+ Folded [1]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("search \"") + c.search + "\"");
        SidebarViewState state;
        state.search = QString::fromUtf8(c.search);
        // Both the vault and the group inside it are folded in all cases, so a search has to look
        // through two folded levels to reach "old db".
        state.collapsedVaults = {"V3"};
        state.collapsedGroups = {"G3"};
        EXPECT_EQ(outline(store, state), c.rows);
    }
}

// Unknown identifiers in the collapse sets match no row and change nothing. The rename marks come
// from the state's two editing identifiers, which are independent of each other, so a host and a
// group can be marked at once.
TEST(SidebarRowsTest, CollapsedItemsHideTheirContentAndStaleIdentifiersAreHarmless) {
    Store store;
    store.vaults = {sidebarVault("V1", "Work")};
    store.groups = {sidebarGroup("G1", "V1", {}, "Servers"), sidebarGroup("G2", "V1", "G1", "Web")};
    store.hosts = {sidebarHost("H1", "V1", "G2", "web-1"), sidebarHost("H2", "V1", "G1", "app-1"), sidebarHost("H3", "V1", {}, "bastion")};
    SidebarViewState state;
    // G2 is folded and in rename at the same time: its own row stays and carries the mark, while
    // "web-1" below it goes. Servers still counts 2, its direct host and the hidden one.
    state.collapsedGroups = {"G2", "gone-group"};
    state.collapsedVaults = {"gone-vault"};
    state.editingHostID = "H2";
    state.editingGroupID = "G2";
    EXPECT_EQ(outline(store, state),
              (Lines{"- Work [3]", "  - Servers [2]", "    + Web [1] *", "      app-1 *", "    bastion"}));
    // Folding the outer group takes the subgroup and "app-1" with it, so both rename marks vanish
    // although the editing identifiers are still set. Replacing the set also unfolds G2, which
    // makes no difference below a folded parent.
    state.collapsedGroups = {"G1"};
    EXPECT_EQ(outline(store, state), (Lines{"- Work [3]", "  + Servers [2]", "    bastion"}));
}

// Counts add up from the bottom: Deepest has 1, Inner has 2 of its own plus 1 for 3, Outer has 2
// of its own plus 3 for 5. A group without hosts still gets a row, with 0.
TEST(SidebarRowsTest, AGroupCountsItsWholeSubtree) {
    Store store;
    store.vaults = {sidebarVault("V1", "Work")};
    store.groups = {sidebarGroup("G1", "V1", {}, "Outer"), sidebarGroup("G2", "V1", "G1", "Inner"), sidebarGroup("G3", "V1", {}, "Empty"),
                    sidebarGroup("G4", "V1", "G2", "Deepest")};
    store.hosts = {sidebarHost("H1", "V1", "G1", "o1"), sidebarHost("H2", "V1", "G1", "o2"), sidebarHost("H3", "V1", "G2", "i1"),
                   sidebarHost("H4", "V1", "G2", "i2"), sidebarHost("H5", "V1", "G4", "d1")};
    EXPECT_EQ(outline(store), (Lines{"- Work [5]", "  - Empty [0]", "  - Outer [5]", "    - Inner [3]",
                                     "      - Deepest [1]", "          d1", "        i1", "        i2", "      o1",
                                     "      o2"}));
}

// No record may get lost through a bad reference. A parent that is unknown, in another vault or
// part of a loop with the group itself counts as no parent, and a host with an unusable group goes
// to the top level of its own vault.
TEST(SidebarRowsTest, ItemsWhoseGroupIsNotInTheirVaultShowAtTheVaultsTopLevel) {
    Store store;
    store.vaults = {sidebarVault("V1", "Work"), sidebarVault("V2", "Home")};
    store.groups = {
        sidebarGroup("G1", "V1", {}, "Servers"),
        sidebarGroup("G-home", "V2", {}, "Home group"),
        // Parent in another vault.
        sidebarGroup("G-cross", "V1", "G-home", "Crossed"),
        // A loop of parents, with a group hanging below it.
        sidebarGroup("G-a", "V1", "G-b", "Loop A"),
        sidebarGroup("G-b", "V1", "G-a", "Loop B"),
        sidebarGroup("G-under", "V1", "G-a", "Under loop"),
        sidebarGroup("G-self", "V1", "G-self", "Own parent"),
        // Parent that does not exist.
        sidebarGroup("G-orphan", "V1", "missing", "Orphan"),
    };
    // H2 names a group of the Home vault but belongs to Work, so it is listed and counted in Work,
    // and Home group stays at 0. The host's vault decides, not the group's.
    store.hosts = {
        sidebarHost("H1", "V1", "missing", "lost-group"),
        sidebarHost("H2", "V1", "G-home", "other-vaults-group"),
        sidebarHost("H3", "V1", "G-b", "in-loop"),
        sidebarHost("H4", "V1", "G-under", "under-loop"),
        sidebarHost("H5", "V1", "G1", "placed"),
    };
    // Both members of the loop move to the top level, while "Under loop" keeps its place below
    // Loop A because it is not on the loop itself. Each loop member counts just what really hangs
    // below it, so "in-loop" is not counted for Loop A as well.
    EXPECT_EQ(outline(store), (Lines{
                                  "- Work [5]",
                                  "  - Crossed [0]",
                                  "  - Loop A [1]",
                                  "    - Under loop [1]",
                                  "        under-loop",
                                  "  - Loop B [1]",
                                  "      in-loop",
                                  "  - Orphan [0]",
                                  "  - Own parent [0]",
                                  "  - Servers [1]",
                                  "      placed",
                                  "    lost-group",
                                  "    other-vaults-group",
                                  "- Home [0]",
                                  "  - Home group [0]",
                              }));
}

// The result holds identifiers and leaves out the starting group. Unlike the sidebar tree, this
// walk follows parent links alone and ignores vaults.
TEST(SidebarRowsTest, DescendantsComeDepthFirstEachAfterItsSubgroupsAndALoopEnds) {
    const std::vector<HostGroupRecord> groups{
        sidebarGroup("A", "V1", {}, "A"),      sidebarGroup("B", "V1", "A", "B"), sidebarGroup("C", "V1", "B", "C"),
        sidebarGroup("D", "V1", "A", "D"),     sidebarGroup("E", "V2", "D", "E"),  // another vault: still below D
        sidebarGroup("X", "V1", "Y", "X"),     sidebarGroup("Y", "V1", "X", "Y"),
    };
    // From A the walk enters B first, emits C and then B, and goes on to D, emitting E and then D.
    // A group thus never comes before something below it.
    EXPECT_EQ(descendantGroups(groups, "A"), (std::vector<std::string>{"C", "B", "E", "D"}));
    EXPECT_EQ(descendantGroups(groups, "C"), (std::vector<std::string>{}));
    // From X the walk reaches Y, whose child is X again. The start counts as visited, so the walk
    // ends there and X is not reported as its own descendant.
    EXPECT_EQ(descendantGroups(groups, "X"), (std::vector<std::string>{"Y"}));
}

// At most one warning is given, and the order of the checks decides which: connection type, then
// the saved identity, then that identity's key, then the jump host.
TEST(HostWarningTest, NamesTheFirstMissingReference) {
    const std::vector<KeyRecord> keys{KeyRecord{"K1", "k", KeyType::ed25519, "", "", {}, PassphrasePolicy::none, {}, "",
                                                ""}};
    // The label has a default because it matters just for the key warning, which quotes it.
    const auto login = [](std::string id, AuthMethod method, OptText keyId, std::string label = "admin") {
        return IdentityRecord{std::move(id), std::move(label), "root", method, std::move(keyId), {}, "", ""};
    };
    // "I-prompt" names an unknown key on purpose: its method doesn't use a key, so the reference
    // must not raise a warning. "I-cleared" and "I-gone-key" are the two ways for a key login to
    // be without its key.
    const std::vector<IdentityRecord> identities{
        login("I-pass", AuthMethod::password, {}),
        login("I-prompt", AuthMethod::prompt, "gone-key"),
        login("I-key", AuthMethod::key, "K1"),
        login("I-cleared", AuthMethod::key, {}, "deploy"),
        login("I-gone-key", AuthMethod::key, "K-gone", "ops <&>"),
    };
    const std::string identityGone = "This host's saved identity was deleted. Edit it to pick another.";
    const std::string jumpGone = "This host's jump host was deleted. Edit it to choose another or clear it.";
    // The label goes into the text as it is. "ops <&>" would come out changed if the warning
    // escaped markup.
    const auto keyGone = [](const std::string& label) {
        return "The key for identity \u201C" + label +
               "\u201D was deleted. Edit the host to choose another key or login method.";
    };
    struct Case {
        const char* what;
        ConnType type;
        OptText identity;
        OptText jump;
        OptText warning;
    };
    // A host without a saved identity gets no warning even when its jump host is unknown, and
    // neither does a telnet or local shell host. When identity and jump host are both unknown, the
    // identity is named.
    const Case cases[] = {
        {"telnet with a missing login", ConnType::telnet, "I-missing", "J-missing", {}},
        {"local shell with a missing login", ConnType::localshell, "I-missing", {}, {}},
        {"no login, missing jump host", ConnType::ssh, {}, "J-missing", {}},
        {"missing login", ConnType::ssh, "I-missing", "J-missing", identityGone},
        {"password login", ConnType::ssh, "I-pass", {}, {}},
        {"asking login naming a missing key", ConnType::ssh, "I-prompt", {}, {}},
        {"key login with its key", ConnType::ssh, "I-key", "H-jump", {}},
        {"key login whose key was cleared", ConnType::ssh, "I-cleared", {}, keyGone("deploy")},
        {"key login with an unknown key, and no jump host", ConnType::ssh, "I-gone-key", "J-missing",
         keyGone("ops <&>")},
        {"missing jump host", ConnType::ssh, "I-key", "J-missing", jumpGone},
        {"password login, missing jump host", ConnType::ssh, "I-pass", "J-missing", jumpGone},
    };
    // This is the one host a jump can resolve to. The host under test is passed separately and is
    // not in the list.
    std::vector<HostRecord> hosts{sidebarHost("H-jump", "V1", {}, "jump")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostRecord h = sidebarHost("H", "V1", {}, "h", "10.0.0.1", c.type);
        h.identityId = c.identity;
        h.jumpHostId = c.jump;
        const HostReferences references(hosts, identities, keys);
        const std::optional<QString> warning = hostWarning(h, references);
        if (c.warning) {
            // Fatal, since the next line dereferences the optional.
            ASSERT_TRUE(warning);
            EXPECT_EQ(warning->toStdString(), *c.warning);
        } else {
            // The streamed text is evaluated when the expectation fails, which is when the
            // optional holds a value, so the dereference is sound.
            EXPECT_FALSE(warning) << warning->toStdString();
        }
    }
}

// The index takes hosts by their position in the loaded list, so 0, 1 and 2 are H1, H2 and H3.
TEST(SidebarRowsTest, HostToolTipsAndWarningsComeFromTheIndex) {
    Store store;
    store.vaults = {sidebarVault("V1")};
    store.hosts = {sidebarHost("H1", "V1", {}, "web", "10.0.0.5"),
                   sidebarHost("H2", "V1", {}, "shell", "ignored", ConnType::localshell),
                   sidebarHost("H3", "V1", {}, "old", "old.example", ConnType::telnet)};
    // The host also needs an identity that resolves, set on the next line, because the jump host
    // isn't checked without one. All edits have to come before lists() copies the records.
    store.hosts[0].jumpHostId = "gone";
    store.hosts[0].identityId = "I1";
    store.identities = {IdentityRecord{"I1", "admin", "root", AuthMethod::password, {}, {}, "", ""}};
    const SidebarIndex index(store.lists());
    EXPECT_EQ(index.hostToolTip(0), "web \u00B7 10.0.0.5");
    // A local shell has no address to show, so the one stored in the record is left out along with
    // the separator.
    EXPECT_EQ(index.hostToolTip(1), "shell");
    EXPECT_EQ(index.hostToolTip(2), "old \u00B7 old.example");
    EXPECT_TRUE(index.hostWarning(0));
    EXPECT_FALSE(index.hostWarning(2));
}

// The menus as "text" with "(off)" for a disabled entry, "(!)" for a
// destructive one, "---" for a divider and "> text" for a submenu.
std::vector<std::string> texts(const SidebarMenu& menu) {
    std::vector<std::string> out;
    for (const SidebarMenuEntry& entry : menu) {
        switch (entry.kind) {
        case SidebarMenuEntry::Kind::divider: out.push_back("---"); break;
        case SidebarMenuEntry::Kind::submenu: out.push_back("> " + entry.text.toStdString()); break;
        case SidebarMenuEntry::Kind::command:
            // The two marks are independent, and a disabled destructive entry would read "text
            // (off) (!)". Dividers and submenus are printed without marks, so a disabled submenu
            // would not be noticed here.
            out.push_back(entry.text.toStdString() + (entry.enabled ? "" : " (off)") +
                          (entry.role == SidebarMenuEntry::Role::destructive ? " (!)" : ""));
            break;
        }
    }
    return out;
}

TEST(SidebarMenusTest, EntriesFollowTheRowKindTheFoldAndTheWarning) {
    // The argument says whether the vault is folded, and the first entry names the opposite
    // action. The other entries don't depend on it.
    EXPECT_EQ(texts(vaultMenu(true)), (Lines{"Expand", "Rename / Color\u2026", "Add Host\u2026", "New Group", "---",
                                             "Delete Vault (!)"}));
    EXPECT_EQ(texts(vaultMenu(false))[0], "Collapse");
    EXPECT_EQ(texts(groupMenu()), (Lines{"Add Host\u2026", "New Subgroup", "Rename", "> Move to Group", "---",
                                         "Delete Group (!)"}));

    struct Case {
        const char* what;
        ConnType type;
        bool warned;
        bool fileBrowser;
        const char* connect;
        const char* sftp;
    };
    // SFTP needs an ssh host, no warning and an available file browser, and the cases take these
    // away one at a time. Connect is turned off by a warning alone. Unavailable entries are
    // disabled, not removed.
    const Case cases[] = {
        {"ssh", ConnType::ssh, false, true, "Connect", "SFTP"},
        {"ssh, no file browser yet", ConnType::ssh, false, false, "Connect", "SFTP (off)"},
        {"ssh with a warning", ConnType::ssh, true, true, "Connect (off)", "SFTP (off)"},
        {"telnet", ConnType::telnet, false, true, "Connect", "SFTP (off)"},
        {"local shell", ConnType::localshell, false, true, "Connect", "SFTP (off)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRecord h = sidebarHost("H", "V", {}, "web", "10.0.0.1", c.type);
        const std::optional<QString> warning =
            c.warned ? std::optional<QString>(QStringLiteral("gone")) : std::nullopt;
        // Only the first two entries vary between the cases. A host with a warning can still be
        // edited, which is how its broken reference gets repaired.
        EXPECT_EQ(texts(hostMenu(h, warning, c.fileBrowser)),
                  (Lines{c.connect, c.sftp, "---", "Rename", "Duplicate", "> Move to Group", "Edit\u2026", "---",
                         "Delete Host (!)"}));
    }
}

}  // namespace
}  // namespace orrindel
