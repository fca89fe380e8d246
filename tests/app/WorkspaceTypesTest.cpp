/*
 * Checks the small values that identify panes, chips and sheets, and the names that file browser
 * and editor tabs show. The objects are built directly, without a window or a vault. Panes and
 * chips are compared pair by pair and then put in hash sets, sheets are checked against a table of
 * identifiers, and tab labels are read again after each change of provider.
 */
#include "AppTestSupport.hpp"

#include <app/main-window/ContentPane.hpp>
#include <app/main-window/SidebarSheet.hpp>
#include <app/main-window/StripRef.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/EditorTab.hpp>

#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace orrindel::test {
namespace {

TEST(WorkspaceTypesTest, PanesAndChipsAreEqualByKindAndTab) {
    // Both ids are used under more than one kind, so equality has to look at the kind as well as
    // the tab.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const std::vector<ContentPane> panes{ContentPane::sessions(),   ContentPane::keys(),   ContentPane::knownHosts(),
                                         ContentPane::forwarding(), ContentPane::sftp(a),  ContentPane::sftp(b),
                                         ContentPane::editor(a),    ContentPane::editor(b)};
    // All 64 ordered pairs are compared, so both directions are covered; only a pane and itself
    // may be equal.
    for (std::size_t i = 0; i < panes.size(); ++i) {
        for (std::size_t j = 0; j < panes.size(); ++j) EXPECT_EQ(panes[i] == panes[j], i == j) << i << " " << j;
    }
    // The loop compared equal panes only as the same object; these are two separate ones.
    EXPECT_EQ(ContentPane::sftp(a), ContentPane::sftp(a));
    EXPECT_EQ(qHash(ContentPane::sftp(a)), qHash(ContentPane::sftp(a)));
    // The kind's position is hashed: the same tab under two kinds differs.
    EXPECT_NE(qHash(ContentPane::sftp(a)), qHash(ContentPane::editor(a)));
    // A set drops equal entries, so keeping all eight shows again that no two panes count as the
    // same.
    EXPECT_EQ(std::unordered_set<ContentPane>(panes.begin(), panes.end()).size(), panes.size());

    // Manager chips carry a pane instead of a tab id, so two of them must differ by that pane
    // alone.
    const std::vector<StripRef> chips{StripRef::terminal(a), StripRef::terminal(b), StripRef::sftp(a),
                                      StripRef::editor(a),   StripRef::manager(ContentPane::keys()),
                                      StripRef::manager(ContentPane::forwarding())};
    for (std::size_t i = 0; i < chips.size(); ++i) {
        for (std::size_t j = 0; j < chips.size(); ++j) EXPECT_EQ(chips[i] == chips[j], i == j) << i << " " << j;
    }
    EXPECT_EQ(StripRef::manager(ContentPane::keys()), StripRef::manager(ContentPane::keys()));
    EXPECT_EQ(qHash(StripRef::manager(ContentPane::keys())), qHash(StripRef::manager(ContentPane::keys())));
    EXPECT_EQ(std::unordered_set<StripRef>(chips.begin(), chips.end()).size(), chips.size());
}

TEST(WorkspaceTypesTest, SheetIdentifiers) {
    VaultRecord vault;
    vault.id = "V-1";
    HostRecord host;
    host.id = "H-1";
    // Sheets about a record end in its id, so "V-1" gives "edit-vault-V-1". A new host's sheet has
    // the same identifier with or without a vault and group.
    const std::pair<SidebarSheet, QString> cases[] = {
        {SidebarSheet::editVault(vault), "edit-vault-V-1"},
        {SidebarSheet::newHost(std::nullopt, std::nullopt), "new-host"},
        {SidebarSheet::newHost("V-1", "G-1"), "new-host"},
        {SidebarSheet::editHost(host), "edit-host-H-1"},
        {SidebarSheet::connect(host), "connect-H-1"},
        {SidebarSheet::newVault(), "new-vault"},
        {SidebarSheet::exportVault(), "export"},
        {SidebarSheet::importVault(), "import"},
    };
    for (const auto& [sheet, identifier] : cases) EXPECT_EQ(sheet.identifier(), identifier);
}

TEST(WorkspaceTypesTest, AFileBrowserTabIsNamedByItsRightPanesServer) {
    auto left = std::make_shared<PaneModel>("left");
    auto right = std::make_shared<PaneModel>("right");
    // Neither pane has a provider yet, and the label falls back to "Local".
    SFTPTab tab(left, right);
    EXPECT_FALSE(tab.id().isNull());
    EXPECT_EQ(tab.label(), "Local");

    auto server = std::make_shared<RemoteSFTPProvider>(nullptr, "web-1", "ana@web-1:22");
    left->setProvider(server);
    EXPECT_EQ(tab.label(), "Local") << "the left pane never names the tab";
    right->setProvider(server);
    EXPECT_EQ(tab.label(), "web-1");
    // The label follows the current provider: replacing the server with a local one brings "Local"
    // back.
    right->setProvider(std::make_shared<LocalFileProvider>("/", false));
    EXPECT_EQ(tab.label(), "Local");

    // The name is what follows the last slash of the path, and it is there without loading the
    // file.
    const EditorTab editor(server, "/etc/nginx/nginx.conf");
    EXPECT_EQ(editor.fileName(), "nginx.conf");
    // Nothing follows the slash of the root path, so the name is empty.
    EXPECT_EQ(EditorTab(server, "/").fileName(), "");
}

}  // namespace
}  // namespace orrindel::test
