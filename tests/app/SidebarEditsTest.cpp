/*
 * Checks the sidebar's editing helpers on records built in memory, with no window: reading drag
 * text, finding where a drop lands, listing move destinations, naming and planning a host's
 * duplicate, and wording the delete alerts. Most tests are tables of inputs and expected results,
 * looped over with the failing case named in the message. The tests share no state, so they can
 * run in any order.
 */
#include "SidebarTestSupport.hpp"

#include <app/main-window/DeleteAlerts.hpp>
#include <app/main-window/HostDuplicate.hpp>
#include <app/main-window/SidebarDrag.hpp>
#include <app/main-window/SidebarMenus.hpp>
#include <app/main-window/SidebarRows.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using test::sidebarGroup;
using test::sidebarHost;
using test::sidebarVault;

// Flattens the parse result to one string so a table row can hold it. The brackets make spaces,
// newlines and an empty id visible: an item with no id reads "host []", which differs from
// "nothing".
std::string describe(const std::optional<SidebarDragItem>& item) {
    if (!item) return "nothing";
    return (item->kind == SidebarDragItem::Kind::host ? "host " : "group ") + ("[" + item->id + "]");
}

TEST(SidebarDragItemTest, OnlyTheTwoExactPrefixesAtTheVeryStartMakeAnItem) {
    // The prefix match is case-sensitive and nothing is trimmed, so a leading space spoils the
    // match while a trailing one becomes part of the id. Only the first prefix is cut off:
    // "group:host:x" is a group whose id is "host:x". An empty id still makes an item.
    const std::pair<QString, std::string> cases[] = {
        {"host:H1", "host [H1]"},
        {"group:G1", "group [G1]"},
        {"Host:H1", "nothing"},
        {"GROUP:G1", "nothing"},
        {" host:H1", "nothing"},
        {"host:H1\n", "host [H1\n]"},
        {"host: H1 ", "host [ H1 ]"},
        {"host:", "host []"},
        {"group:", "group []"},
        {"group:host:x", "group [host:x]"},
        {"host:group:x", "host [group:x]"},
        {"vault:x", "nothing"},
        {"/home/me/notes.txt", "nothing"},
        {"", "nothing"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(describe(SidebarDragItem::fromPayload(text)), expected) << text.toStdString();
    }
    // Writing an item and reading it back must give the same item, even when the id holds a colon:
    // "G:7" travels as "group:G:7".
    for (const SidebarDragItem& item : {SidebarDragItem{SidebarDragItem::Kind::host, "AB-12"},
                                        SidebarDragItem{SidebarDragItem::Kind::group, "G:7"}}) {
        EXPECT_EQ(SidebarDragItem::fromPayload(item.payload()), item);
    }
    EXPECT_EQ(SidebarDragItem({SidebarDragItem::Kind::group, "G1"}).payload(), "group:G1");
}

TEST(SidebarDropTargetTest, EachRowKindNamesItsHoverIdAndThePlaceADropLandsIn) {
    struct Case {
        SidebarDropTarget target;
        QString hover;
        std::string vault;
        std::optional<std::string> group;
    };
    // A drop on a host row lands beside that host, in its vault and group, so H1 gives V2 and G5.
    // A host with no group gives no group, which means the vault's root.
    const Case cases[] = {
        {SidebarDropTarget::vaultRoot("V1"), "vault:V1", "V1", std::nullopt},
        {SidebarDropTarget::group(sidebarGroup("G2", "V1", "G1", "Web")), "group:G2", "V1", "G2"},
        {SidebarDropTarget::host(sidebarHost("H1", "V2", "G5", "web")), "host:H1", "V2", "G5"},
        {SidebarDropTarget::host(sidebarHost("H2", "V2", std::nullopt, "nas")), "host:H2", "V2", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.target.hoverID(), c.hover);
        EXPECT_EQ(c.target.destinationVault(), c.vault) << c.hover.toStdString();
        EXPECT_EQ(c.target.destinationGroup(), c.group) << c.hover.toStdString();
    }
}

TEST(MoveTargetsTest, EveryPlaceOfEveryVaultInTheSidebarsOrderWithIndentedTitles) {
    test::SidebarStore store;
    // The vaults are deliberately out of alphabetical order and Servers is stored before
    // Databases, so the expected list can show which order is kept and which is sorted.
    store.vaults = {sidebarVault("V1", "Work"), sidebarVault("V2", "Home"), sidebarVault("V3", "R&D")};
    store.groups = {sidebarGroup("G1", "V1", std::nullopt, "Servers"), sidebarGroup("G2", "V1", "G1", "Web"),
                    sidebarGroup("G3", "V1", std::nullopt, "Databases"),
                    // Its parent is gone: the sidebar shows it at the top level, and so do the menus.
                    sidebarGroup("G4", "V3", "missing", "Lab")};
    store.hosts = {sidebarHost("H1", "V1", "G2", "web-1")};
    const SidebarIndex tree(store.lists());

    const std::vector<MoveDest> places = moveTargets(tree);
    std::vector<std::string> titles;
    for (const MoveDest& place : places) titles.push_back(place.title.toStdString());
    // Vaults keep their given order, while sibling groups are sorted by name and each is followed
    // by its children. Titles indent three spaces per level, so Web, inside Servers, gets six. The
    // ampersand in "R&D" is left as it is.
    EXPECT_EQ(titles, (std::vector<std::string>{"Work  (root)", "   Databases", "   Servers", "      Web",
                                                "Home  (root)", "R&D  (root)", "   Lab"}));
    // An id joins the vault and the group with a bar, with "root" standing in for no group. The
    // indexes follow the order checked above, so a change to the sample groups shifts them.
    EXPECT_EQ(places[0], (MoveDest{"V1|root", "Work  (root)", "V1", std::nullopt}));
    EXPECT_EQ(places[3], (MoveDest{"V1|G2", "      Web", "V1", "G2"}));
    EXPECT_EQ(places[6], (MoveDest{"V3|G4", "   Lab", "V3", "G4"}));

    // A host may go anywhere, its own place included; a group anywhere but
    // onto itself (its subgroups are the store's to refuse).
    const auto entryIDs = [](const SidebarMenu& menu) {
        std::vector<std::string> ids;
        for (const SidebarMenuEntry& entry : menu) {
            EXPECT_EQ(entry.text, entry.destination->title);
            ids.push_back(entry.destination->id);
        }
        return ids;
    };
    EXPECT_EQ(entryIDs(hostMoveMenu(places)),
              (std::vector<std::string>{"V1|root", "V1|G3", "V1|G1", "V1|G2", "V2|root", "V3|root", "V3|G4"}));
    // Moving G1 drops just V1|G1 from the seven places; its child V1|G2 is still offered.
    EXPECT_EQ(entryIDs(groupMoveMenu(store.groups[0], places)),
              (std::vector<std::string>{"V1|root", "V1|G3", "V1|G2", "V2|root", "V3|root", "V3|G4"}));
    // The move submenu is found by position, 5 in the host menu and 3 in the group menu, so adding
    // or reordering entries above it means changing these indexes.
    const SidebarMenu hostEntries = hostMenu(store.hosts[0], std::nullopt, true, places);
    EXPECT_EQ(hostEntries[5].submenu.size(), places.size());
    EXPECT_EQ(hostEntries[5].submenu[0].command, SidebarCommand::moveHost);
    const SidebarMenu groupEntries = groupMenu(store.groups[0], places);
    EXPECT_EQ(groupEntries[3].submenu.size(), places.size() - 1);
    EXPECT_EQ(groupEntries[3].submenu[0].command, SidebarCommand::moveGroup);
}

TEST(UniqueCopyNameTest, NumbersFromTheBaseLabelAmongTheHostsOfTheSameVault) {
    struct Case {
        const char* label;
        std::vector<std::string> taken;  // labels in vault V1, the duplicated host's own included
        const char* copy;
    };
    // A trailing "copy", with or without a number, is stripped when whitespace precedes it, and
    // then "copy", "copy 2" and so on are tried until one is free. So "web copy 3" goes back to
    // "web" and takes "web copy" if that is unused. The suffix is case-sensitive and needs a base
    // before it: "Web Copy", "backup-copy" and a bare "copy" count as whole labels.
    const Case cases[] = {
        {"web", {"web"}, "web copy"},
        {"web", {"web", "web copy"}, "web copy 2"},
        {"web copy 2", {"web", "web copy", "web copy 2"}, "web copy 3"},
        {"web copy", {"web", "web copy"}, "web copy 2"},
        {"web copy 3", {"web", "web copy 3"}, "web copy"},
        {"Web Copy", {"Web Copy"}, "Web Copy copy"},
        {"backup-copy", {"backup-copy"}, "backup-copy copy"},
        {"web\tcopy  12", {"web\tcopy  12", "web copy"}, "web copy 2"},
        {"web copy x", {"web copy x"}, "web copy x copy"},
        {"copy", {"copy"}, "copy copy"},
    };
    for (const Case& c : cases) {
        std::vector<HostRecord> hosts;
        for (const std::string& label : c.taken) hosts.push_back(sidebarHost("H" + label, "V1", std::nullopt, label));
        // The same labels in another vault are free here.
        hosts.push_back(sidebarHost("X1", "V2", std::nullopt, "web copy"));
        EXPECT_EQ(uniqueCopyName(QString::fromUtf8(c.label), "V1", hosts), QString::fromUtf8(c.copy)) << c.label;
    }
    // V1 has no hosts here, so "web" itself is free, yet the suffix is still added.
    const std::vector<HostRecord> elsewhere{sidebarHost("X1", "V2", std::nullopt, "web copy")};
    EXPECT_EQ(uniqueCopyName(QStringLiteral("web"), "V1", elsewhere), "web copy");
}

// A login counts as the host's own when no other host in any vault refers to it and its record is
// in the identities passed in. Otherwise the copy keeps the same identity id and the plan carries
// no login.
TEST(HostDuplicateTest, ALoginOnlyTheHostUsesIsCopiedAnyOtherStaysAsItIs) {
    const std::vector<IdentityRecord> identities{
        IdentityRecord{"I1", "deploy", "deploy", AuthMethod::key, "K1", std::nullopt, "c", "u"},
        IdentityRecord{"I2", "shared", "admin", AuthMethod::password, std::nullopt, "pw", "c", "u"},
    };
    HostRecord own = sidebarHost("H1", "V1", "G1", "web");
    own.identityId = "I1";
    own.jumpHostId = "H9";
    own.initialCommands = "uptime";
    own.tags = {"prod"};
    own.sortOrder = 4;
    own.createdAt = "2024-01-01T00:00:00.000Z";
    // The two users of I2 sit in different vaults, which shows that sharing is counted across
    // vaults.
    HostRecord sharing1 = sidebarHost("H2", "V1", std::nullopt, "db");
    sharing1.identityId = "I2";
    HostRecord sharing2 = sidebarHost("H3", "V2", std::nullopt, "db2");
    sharing2.identityId = "I2";
    // Only this host names I-gone, but no such identity is in the list, so there is nothing to
    // copy.
    HostRecord unloaded = sidebarHost("H4", "V1", std::nullopt, "old");
    unloaded.identityId = "I-gone";
    const HostRecord none = sidebarHost("H5", "V1", std::nullopt, "bare");
    // The vector copies the records, so their fields have to be set before this point.
    const std::vector<HostRecord> hosts{own, sharing1, sharing2, unloaded, none};

    const HostDuplicate copied = planHostDuplicate(own, hosts, identities);
    // Fatal on failure, because the checks below read through the optional.
    ASSERT_TRUE(copied.login);
    EXPECT_NE(copied.login->id, "I1");
    // The new id must already be in upper case, since converting it changes nothing.
    EXPECT_EQ(QString::fromStdString(copied.login->id), QString::fromStdString(copied.login->id).toUpper());
    EXPECT_EQ(copied.login->label, "deploy");
    EXPECT_EQ(copied.login->username, "deploy");
    EXPECT_EQ(copied.login->authMethod, AuthMethod::key);
    EXPECT_EQ(copied.login->keyId, "K1");
    // The copied host points at the new login rather than at I1, so the two records of a plan
    // belong together.
    EXPECT_EQ(copied.copy.identityId, copied.login->id);
    EXPECT_EQ(copied.sourceID, "H1");
    EXPECT_NE(copied.copy.id, "H1");
    EXPECT_EQ(copied.copy.label, "web copy");
    EXPECT_EQ(copied.copy.vaultId, "V1");
    EXPECT_EQ(copied.copy.groupId, "G1");
    EXPECT_EQ(copied.copy.jumpHostId, "H9");
    EXPECT_EQ(copied.copy.initialCommands, "uptime");
    EXPECT_EQ(copied.copy.tags, std::vector<std::string>{"prod"});
    EXPECT_EQ(copied.copy.sortOrder, 4);
    // The source's creation time is not carried over, unlike its sort order, tags and jump host.
    EXPECT_EQ(copied.copy.createdAt, "");

    // Each pair holds a source host and the identity id its copy must keep.
    const std::pair<const HostRecord*, std::optional<std::string>> kept[] = {
        {&sharing1, "I2"}, {&unloaded, "I-gone"}, {&none, std::nullopt}};
    for (const auto& [source, login] : kept) {
        const HostDuplicate plan = planHostDuplicate(*source, hosts, identities);
        EXPECT_FALSE(plan.login) << source->label;
        EXPECT_EQ(plan.copy.identityId, login) << source->label;
    }
}

TEST(DeleteAlertsTest, MessagesQuoteTheNameAndCountEverythingInTheVault) {
    const std::vector<HostGroupRecord> groups{sidebarGroup("G1", "V1", std::nullopt, "Servers"),
                                              sidebarGroup("G2", "V1", "G1", "Web"),
                                              sidebarGroup("G3", "V2", std::nullopt, "Only")};
    // H1 sits in a nested group and H3 in a group that is not listed. Both count, because hosts
    // are counted by vault id and not by walking the groups.
    const std::vector<HostRecord> hosts{sidebarHost("H1", "V1", "G2", "web-1"), sidebarHost("H2", "V3", {}, "a"),
                                        sidebarHost("H3", "V3", "G9", "b")};
    // The counts cover one, none and several, so both singular and plural wording are checked: "1
    // host and 2 groups", "0 hosts and 1 group". A name holding markup goes in unchanged, so it
    // reads literally only where the message is shown as plain text.
    const std::pair<VaultRecord, QString> vaults[] = {
        {sidebarVault("V1", "Work"), "\u201CWork\u201D and everything inside it \u2014 1 host and 2 groups \u2014 will be "
                                     "permanently deleted. This can't be undone."},
        {sidebarVault("V2", "Home"), "\u201CHome\u201D and everything inside it \u2014 0 hosts and 1 group \u2014 will be "
                                     "permanently deleted. This can't be undone."},
        {sidebarVault("V3", "<b>Lab</b>"), "\u201C<b>Lab</b>\u201D and everything inside it \u2014 2 hosts and 0 groups "
                                           "\u2014 will be permanently deleted. This can't be undone."},
    };
    for (const auto& [vault, message] : vaults) EXPECT_EQ(vaultDeleteMessage(vault, hosts, groups), message);
    EXPECT_EQ(hostDeleteMessage(hosts[0]), "\u201Cweb-1\u201D will be removed from this vault. This can't be undone.");
    // The comparison is exact, and this message puts straight quotes round the name where the
    // other two use curly ones.
    EXPECT_EQ(groupDeleteMessage(groups[1]), "\"Web\" will be removed. Its subgroups are deleted and its hosts move "
                                             "to the vault root. Hosts are not deleted.");

    int confirmed = 0;
    // The callback captures the counter by reference, so the count shows whether and how often it
    // ran.
    const WindowAlert alert = deleteAlert(AlertKind::deleteGroup, "m", [&] { ++confirmed; });
    EXPECT_EQ(alert.title, "Delete this group?");
    // Fatal on a wrong size, since the lines below index both buttons.
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0].text, "Delete");
    EXPECT_EQ(alert.buttons[0].role, WindowAlert::Button::Role::destructive);
    EXPECT_EQ(alert.buttons[1].text, "Cancel");
    EXPECT_EQ(alert.buttons[1].role, WindowAlert::Button::Role::cancel);
    // Calling the destructive button's action must reach the callback exactly once; building the
    // alert alone must not run it.
    alert.buttons[0].action();
    EXPECT_EQ(confirmed, 1);
    // Only the titles are read here, so an empty callback will do.
    EXPECT_EQ(deleteAlert(AlertKind::deleteHost, "m", {}).title, "Delete this host?");
    EXPECT_EQ(deleteAlert(AlertKind::deleteVault, "m", {}).title, "Delete this vault?");
}

}  // namespace
}  // namespace orrindel
