/*
 * Drives the sidebar inside a real window with simulated mouse and keyboard input, then compares
 * its rows, the window model and the stored preferences. Records are put into the store before the
 * window is shown, so that it loads them on opening. A change to the model reaches the rows when
 * the event loop turns, so tests call settle() before reading rows, and waitForReconciles() first
 * after a write to the store. Sheets are replaced by RecordingSheets, which note what was opened,
 * and an open menu or sheet has to be closed before the next key can reach the list.
 */
#include "MainWindowTestSupport.hpp"
#include "SidebarTestSupport.hpp"

#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/main-window/SidebarDelegate.hpp>
#include <app/main-window/SidebarRenameField.hpp>
#include <app/main-window/SidebarView.hpp>
#include <app/platform/PlainText.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/shell/RootView.hpp>
#include <app/shell/ShellWindow.hpp>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

// Stands in for the sheets the sidebar asks for whose dialogs are built
// elsewhere; remembers what each was opened for.
struct RecordingSheets {
    // Filled in the order of opening. Factories taken from the same object share it, so one list
    // can show the order across several kinds of sheet.
    std::vector<QString> opened;

    // The factory captures this object by pointer, so the object has to stay alive for as long as
    // the presenter may open a sheet. The dialog belongs to the parent it is given.
    SheetPresenter::Factory factory() {
        return [this](const SidebarSheet& sheet, QWidget* parent) {
            opened.push_back(sheet.identifier());
            return new QDialog(parent);
        };
    }
};

// The rows by their names, with the counts: what the list shows.
std::vector<std::string> names(const SidebarModel& rows) {
    std::vector<std::string> out;
    for (int i = 0; i < rows.rowCount(); ++i) {
        out.push_back(rows.index(i).data().toString().toStdString());
    }
    return out;
}

// Returns the first match, so names should be unique within a test. Without a match it gives -1,
// which clickRow rejects and which makes an invalid index elsewhere.
int rowNamed(const SidebarModel& rows, const std::string& name) {
    for (int i = 0; i < rows.rowCount(); ++i) {
        if (rows.index(i).data().toString().toStdString() == name) return i;
    }
    return -1;
}

// Adds a common set of records and a row click to the main window fixture. Tests that need other
// records insert their own, either instead of fillStore() or after it.
class SidebarViewTest : public MainWindowFixture {
protected:
    // Two vaults: Work (Servers holding web-1 and, below it, Web holding
    // web-2; the ungrouped bastion whose login is gone) and Home (nas).
    void fillStore() {
        insert(sidebarVault("V1", "Work"));
        insert(sidebarVault("V2", "Home"));
        insert(sidebarGroup("G1", "V1", std::nullopt, "Servers"));
        insert(sidebarGroup("G2", "V1", "G1", "Web"));
        insert(sidebarHost("H1", "V1", "G1", "web-1"));
        // The address is the one place where "db" occurs, which lets the search test show that
        // addresses are matched.
        insert(sidebarHost("H2", "V1", "G2", "web-2", "db.internal"));
        // A key login that names no key. A host using it gets the deleted key warning, with
        // "deploy" quoted as the label.
        insert(IdentityRecord{"I1", "deploy", "deploy", AuthMethod::key, std::nullopt, std::nullopt, "", ""});
        HostRecord warned = sidebarHost("H3", "V1", std::nullopt, "bastion");
        warned.identityId = "I1";
        insert(warned);
        insert(sidebarHost("H4", "V2", std::nullopt, "nas"));
    }

    std::unique_ptr<MainWindowView> showView() { return showWindow({900, 700}); }

    // A fatal assertion leaves just this helper, not the calling test, so a failed lookup is
    // reported here while the test goes on.
    static void clickRow(SidebarView& sidebar, int row) {
        ASSERT_GE(row, 0);
        // Row rectangles are in viewport coordinates, which is why the click is sent to the
        // viewport and not to the list widget.
        const QRect rect = sidebar.list()->visualRect(sidebar.rows().index(row));
        QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }
};

TEST_F(SidebarViewTest, ClicksFoldVaultsAndGroupsAndTheKeyboardReachesEveryRow) {
    fillStore();
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    MainWindowModel& model = view->model();
    // The display order, not the order of insertion: in Servers the subgroup comes before the
    // host, so "web-2" precedes "web-1".
    const std::vector<std::string> all{"Work", "Servers", "Web", "web-2", "web-1", "bastion", "Home", "nas"};
    ASSERT_EQ(names(sidebar.rows()), all);
    // The window starts with the keyboard in the list, its place shown on
    // the first row once the rows are loaded.
    EXPECT_EQ(QApplication::focusWidget(), sidebar.list());
    EXPECT_EQ(sidebar.list()->currentIndex().row(), 0);

    clickRow(sidebar, rowNamed(sidebar.rows(), "Servers"));
    EXPECT_EQ(model.collapsedGroups(), QSet<QString>{"G1"});
    // Folding Servers hides its subgroup and the hosts of both, three rows in all. "bastion"
    // stays, being ungrouped.
    EXPECT_EQ(names(sidebar.rows()), (std::vector<std::string>{"Work", "Servers", "bastion", "Home", "nas"}));
    clickRow(sidebar, rowNamed(sidebar.rows(), "nas"));  // a host row has no single-click action
    EXPECT_EQ(model.collapsedVaults(), QSet<QString>{});
    EXPECT_EQ(model.collapsedGroups(), QSet<QString>{"G1"});
    clickRow(sidebar, rowNamed(sidebar.rows(), "Work"));
    EXPECT_EQ(names(sidebar.rows()), (std::vector<std::string>{"Work", "Home", "nas"}));
    // The fold is written to the preferences right away, not when the window closes.
    EXPECT_EQ(preferences->collapsedVaults(), QStringList{"V1"});
    // Row 0 is Work. Unfolding it brings Servers back still folded, because a vault's fold leaves
    // the group set alone, so a second click is needed to get all rows.
    clickRow(sidebar, 0);
    clickRow(sidebar, rowNamed(sidebar.rows(), "Servers"));
    EXPECT_EQ(names(sidebar.rows()), all);
    EXPECT_TRUE(preferences->collapsedVaults().isEmpty());
    EXPECT_TRUE(preferences->collapsedGroups().isEmpty());

    // The keyboard: Return on a folded row unfolds it, on a host opens it;
    // the current row stays on its item while rows come and go above it.
    RecordingSheets editors;
    view->sheets().setFactory(SidebarSheet::Kind::editHost, editors.factory());
    sidebar.list()->setFocus();
    sidebar.list()->setCurrentIndex(sidebar.rows().index(rowNamed(sidebar.rows(), "bastion")));
    // Folding Servers takes three rows away above "bastion", which moves from row 5 to row 2. A
    // current row kept by number would end up on another item.
    model.toggleGroupCollapsed(QStringLiteral("G1"));
    settle();
    EXPECT_EQ(sidebar.list()->currentIndex().data().toString(), "bastion");
    QTest::keyClick(sidebar.list(), Qt::Key_Return);
    settle();
    EXPECT_EQ(editors.opened, (std::vector<QString>{"edit-host-H3"})) << "a host with a warning opens its editor";
    // The sheet has to go before the next key, which is meant for the list.
    view->sheets().sheetDialog()->reject();

    // With Servers folded it is the row right above "bastion". Return then unfolds it, and two
    // steps down pass Web and stop at "web-2".
    QTest::keyClick(sidebar.list(), Qt::Key_Up);
    EXPECT_EQ(sidebar.list()->currentIndex().data().toString(), "Servers");
    QTest::keyClick(sidebar.list(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(model.collapsedGroups().isEmpty());
    QTest::keyClick(sidebar.list(), Qt::Key_Down);
    QTest::keyClick(sidebar.list(), Qt::Key_Down);
    EXPECT_EQ(sidebar.list()->currentIndex().data().toString(), "web-2");
    QTest::keyClick(sidebar.list(), Qt::Key_Return);
    settle();
    // The count is still 1 from "bastion", so Return on "web-2" opened no editor.
    EXPECT_EQ(editors.opened.size(), 1u) << "a host without a warning goes to the connect flow";
}

TEST_F(SidebarViewTest, TheMenuKeyAndShiftF10OpenTheCurrentRowsMenuWhoseEntriesSetTheWindowState) {
    fillStore();
    // The ampersand is the point of this name, as Qt reads a single one in menu text as the mark
    // of a shortcut letter.
    insert(sidebarVault("V3", "R&D"));
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    MainWindowModel& model = view->model();
    RecordingSheets sheets;
    // All three kinds share one recorder, so the list compared further down also proves the order
    // in which the sheets were opened.
    for (auto kind : {SidebarSheet::Kind::newHost, SidebarSheet::Kind::editHost, SidebarSheet::Kind::editVault}) {
        view->sheets().setFactory(kind, sheets.factory());
    }
    sidebar.list()->setFocus();

    // Opens the current row's menu by key and chooses the entry.
    const auto choose = [&](const std::string& row, Qt::Key key, Qt::KeyboardModifiers modifiers,
                            const QString& entry) {
        sidebar.list()->setCurrentIndex(sidebar.rows().index(rowNamed(sidebar.rows(), row)));
        QTest::keyClick(sidebar.list(), key, modifiers);
        // The key click has to return with the menu still open. This works with a menu that pops
        // up and returns, but not with one that runs its own loop until it is closed.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            // The lambda returns a value, so a fatal assertion can't be used here. The failure is
            // recorded and an empty list returned.
            ADD_FAILURE() << "no menu for " << row;
            return QStringList{};
        }
        QStringList shown;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            shown << (action->isSeparator() ? QStringLiteral("---") : action->text());
            if (action->text() == entry) chosen = action;
        }
        EXPECT_NE(chosen, nullptr) << entry.toStdString();
        // The pointer is tested again because the expectation above doesn't stop the lambda.
        if (chosen && chosen->isEnabled()) chosen->trigger();
        menu->close();
        settle();
        // Entries such as Edit open a sheet. It is dismissed here so that the next call finds the
        // list free to take the key.
        if (QDialog* sheet = view->sheets().sheetDialog()) sheet->reject();
        return shown;
    };

    // The host with the warning still has its full menu, and Rename works for it. The texts don't
    // show which entries are disabled; SidebarMenusTest covers that.
    EXPECT_EQ(choose("bastion", Qt::Key_Menu, {}, QStringLiteral("Rename")),
              (QStringList{"Connect", "SFTP", "---", "Rename", "Duplicate", "Move to Group", "Edit\u2026", "---",
                           "Delete Host"}));
    EXPECT_EQ(model.editingHostID(), "H3");
    EXPECT_EQ(model.editHostText(), "bastion");
    // Deleting just marks the host as pending. Nothing is removed yet, so the next step can use
    // "web-1" again; the same holds for the group and the vault below.
    choose("web-1", Qt::Key_F10, Qt::ShiftModifier, QStringLiteral("Delete Host"));
    ASSERT_TRUE(model.pendingHostDelete());
    EXPECT_EQ(model.pendingHostDelete()->id, "H1");
    choose("web-1", Qt::Key_Menu, {}, QStringLiteral("Edit\u2026"));
    choose("Web", Qt::Key_Menu, {}, QStringLiteral("Add Host\u2026"));
    choose("Web", Qt::Key_Menu, {}, QStringLiteral("Rename"));
    EXPECT_EQ(model.editingGroupID(), "G2");
    EXPECT_EQ(model.editGroupText(), "Web");
    choose("Web", Qt::Key_Menu, {}, QStringLiteral("Delete Group"));
    ASSERT_TRUE(model.pendingGroupDelete());
    EXPECT_EQ(model.pendingGroupDelete()->id, "G2");
    choose("Home", Qt::Key_Menu, {}, QStringLiteral("Add Host\u2026"));
    choose("Home", Qt::Key_Menu, {}, QStringLiteral("Collapse"));
    EXPECT_EQ(model.collapsedVaults(), QSet<QString>{"V2"});
    // The first entry reads Expand because the step before folded the vault, and choosing it
    // empties the set again.
    EXPECT_EQ(choose("Home", Qt::Key_Menu, {}, QStringLiteral("Expand")).first(), "Expand");
    EXPECT_TRUE(model.collapsedVaults().isEmpty());
    choose("Home", Qt::Key_Menu, {}, QStringLiteral("Delete Vault"));
    ASSERT_TRUE(model.pendingVaultDelete());
    EXPECT_EQ(model.pendingVaultDelete()->id, "V2");
    choose("R&D", Qt::Key_Menu, {}, QStringLiteral("Rename / Color\u2026"));
    // Four sheets from the whole sequence: the edit of H1, a new host from group Web, another from
    // vault Home, and the edit of V3. Renaming a host or group happens in the row and leaves no
    // entry.
    EXPECT_EQ(sheets.opened, (std::vector<QString>{"edit-host-H1", "new-host", "new-host", "edit-vault-V3"}));

    // The vault's own name in its menu, literally.
    const int rnd = rowNamed(sidebar.rows(), "R&D");
    QMenu* menu = sidebar.showMenu(rnd, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    // Doubling the ampersand makes Qt show one. The tool tip is not menu text, so there the name
    // stays as it is.
    EXPECT_EQ(menu->title(), "R&&D");
    EXPECT_EQ(sidebar.rows().index(rnd).data(Qt::ToolTipRole).toString(), "R&D");
    menu->close();
}

TEST_F(SidebarViewTest, ASearchTypedInTheFieldFiltersAndChangesInOneTurnRebuildOnce) {
    fillStore();
    // Set before the window is shown, which starts with the stored folds.
    preferences->setCollapsedVaults({QStringLiteral("V1")});
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    ASSERT_EQ(names(sidebar.rows()), (std::vector<std::string>{"Work", "Home", "nas"}));

    // Typed in capitals to match "db.internal", so case is ignored here as well.
    QTest::keyClicks(sidebar.searchField(), QStringLiteral("DB"));
    settle();
    EXPECT_EQ(view->model().search(), "DB");
    // Matched by its address; the folded vault shows its content.
    EXPECT_EQ(names(sidebar.rows()), (std::vector<std::string>{"Work", "Servers", "Web", "web-2", "Home"}));
    // The folded vault's menu still offers to unfold it.
    QMenu* menu = sidebar.showMenu(0, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    // The entry goes by the collapse set, not by what is on screen: during a search the content is
    // visible, yet the vault still counts as folded.
    EXPECT_EQ(menu->actions().first()->text(), "Expand");
    menu->close();
    // Clearing the search brings back the folded view, so the search has not touched the set.
    sidebar.searchField()->clear();
    settle();
    EXPECT_EQ(names(sidebar.rows()), (std::vector<std::string>{"Work", "Home", "nas"}));

    // Counts full rebuilds, as a model reset stands for one replacement of all rows.
    QSignalSpy resets(&sidebar.rows(), &QAbstractItemModel::modelReset);
    view->model().setSearch(QStringLiteral("w"));
    view->model().toggleVaultCollapsed(QStringLiteral("V2"));
    view->model().setSearch(QStringLiteral("we"));
    reload(view->model());  // five lists, each in a turn of its own
    settle();
    // An upper bound: the three changes above share one rebuild at most, and the five reloaded
    // lists add up to five, which makes 6. Lists that arrive together may need fewer.
    EXPECT_LE(resets.count(), 6);
    // Serves as the baseline, since the exact count so far is not fixed.
    const int afterReload = static_cast<int>(resets.count());
    view->model().setSearch(QStringLiteral("web"));
    view->model().toggleVaultCollapsed(QStringLiteral("V2"));
    view->model().setSearch(QStringLiteral("web-"));
    EXPECT_EQ(resets.count(), afterReload) << "nothing is rebuilt before the loop turns";
    settle();
    // Three changes made in one turn lead to a single rebuild, which sees the final state.
    EXPECT_EQ(resets.count(), afterReload + 1);
    // V2 has been toggled twice and is unfolded again. "nas" is left out because it doesn't match
    // "web-", and V1 is listed in full although its fold was never undone.
    EXPECT_EQ(names(sidebar.rows()), (std::vector<std::string>{"Work", "Servers", "Web", "web-2", "web-1", "Home"}));
}

TEST_F(SidebarViewTest, ManagerRowsOpenOnePaneEachAndClosingTheShownOneReturnsToTheTerminals) {
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    MainWindowModel& model = view->model();
    // The array has a fixed order, keys, forwarding, known hosts, which the Tab order test relies
    // on too.
    const auto [keys, forwarding, knownHosts] = sidebar.managerRows();
    EXPECT_EQ(keys->text(), "Keys");
    EXPECT_EQ(forwarding->text(), "Port forwarding");
    EXPECT_EQ(knownHosts->text(), "Known hosts");

    QTest::mouseClick(keys, Qt::LeftButton);
    // The second click finds the pane already open and just shows it, so the list of open managers
    // still has one entry.
    QTest::mouseClick(keys, Qt::LeftButton);
    EXPECT_EQ(model.openManagers(), std::vector<ContentPane>{ContentPane::keys()});
    EXPECT_EQ(model.pane(), ContentPane::keys());
    EXPECT_TRUE(keys->isCurrent());
    EXPECT_EQ(view->detailColumn()->currentWidget(), view->workspaceView());

    forwarding->setFocus();
    // The rows take the keyboard like buttons. The new pane is added behind the first and becomes
    // the shown one, and the highlight moves with it.
    QTest::keyClick(forwarding, Qt::Key_Space);
    EXPECT_EQ(model.openManagers(), (std::vector<ContentPane>{ContentPane::keys(), ContentPane::forwarding()}));
    EXPECT_TRUE(forwarding->isCurrent());
    EXPECT_FALSE(keys->isCurrent());

    model.setPane(ContentPane::keys());
    // Forwarding is open but not shown, so closing it leaves the shown pane alone. Closing keys
    // next takes away the shown one and falls back to the sessions pane.
    model.closeManagerPane(ContentPane::forwarding());
    EXPECT_EQ(model.pane(), ContentPane::keys());
    model.closeManagerPane(ContentPane::keys());
    EXPECT_EQ(model.pane(), ContentPane::sessions());
    EXPECT_TRUE(model.openManagers().empty());
    EXPECT_FALSE(keys->isCurrent());
    // With no manager and no session open there is nothing for the workspace to show, so the empty
    // view replaces it.
    EXPECT_EQ(view->detailColumn()->currentWidget(), view->emptyDetailView());

    const auto sftp = std::make_shared<SFTPTab>(std::make_shared<PaneModel>("left"), std::make_shared<PaneModel>("right"));
    const auto editor = std::make_shared<EditorTab>(nullptr, "/etc/nginx/nginx.conf");
    model.setSftpTabs({sftp});
    model.setEditorTabs({editor});
    // A pane refers to its tab by identifier, and the freshly made ones match no tab: these get
    // the general titles "SFTP" and "Editor". A known editor is titled with the last part of its
    // path.
    const std::pair<ContentPane, QString> titles[] = {
        {ContentPane::sessions(), ""},
        {ContentPane::keys(), "Keys"},
        {ContentPane::knownHosts(), "Known hosts"},
        {ContentPane::forwarding(), "Port forwarding"},
        {ContentPane::sftp(sftp->id()), "Local"},
        {ContentPane::sftp(QUuid::createUuid()), "SFTP"},
        {ContentPane::editor(editor->id()), "nginx.conf"},
        {ContentPane::editor(QUuid::createUuid()), "Editor"},
    };
    for (const auto& [pane, title] : titles) EXPECT_EQ(model.paneTitle(pane), title);
}

TEST_F(SidebarViewTest, TabGoesFromTheSearchToTheNewVaultButtonTheListAndTheManagerRows) {
    fillStore();
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    sidebar.searchField()->setFocus();
    // The expected stops after the search field, in order. The list is a single stop however many
    // rows it has, since its rows are reached with the arrow keys.
    const std::vector<QWidget*> order{sidebar.newVaultButton(), sidebar.list(), sidebar.managerRows()[0],
                                      sidebar.managerRows()[1], sidebar.managerRows()[2]};
    for (QWidget* next : order) {
        // The key goes to whatever has the focus now, not to the expected widget, so one wrong
        // stop shifts the ones after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // The list shows where the keyboard is as soon as it has the focus.
    sidebar.list()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(sidebar.list()->currentIndex().isValid());

    RecordingSheets vaults;
    view->sheets().setFactory(SidebarSheet::Kind::newVault, vaults.factory());
    sidebar.newVaultButton()->setFocus();
    QTest::keyClick(sidebar.newVaultButton(), Qt::Key_Space);
    EXPECT_EQ(vaults.opened, std::vector<QString>{"new-vault"});
}

// The existing groups are chosen to test the placement: "New Group" with sort order 0 goes before
// "Zulu" by name, while "Alpha" stays last because its sort order is 1.
TEST_F(SidebarViewTest, NewGroupLandsAtTheTopLevelWithItsRenameStarted) {
    insert(sidebarVault("V1", "Work"));
    insert(sidebarGroup("G-z", "V1", std::nullopt, "Zulu"));
    insert(sidebarGroup("G-later", "V1", std::nullopt, "Alpha", 1));
    insert(sidebarGroup("G-sub", "V1", "G-z", "Inner"));
    auto view = showView();
    MainWindowModel& model = view->model();
    SidebarModel& rows = view->sidebarColumn()->rows();

    model.perform(SidebarCommand::newGroupInVault, model.vaults().front());
    ASSERT_TRUE(waitForReconciles(3));
    settle();
    ASSERT_EQ(model.groups().size(), 4u);
    // The new group is last in the model's list but second among the rows, since the model's order
    // is not the display order.
    const HostGroupRecord& created = model.groups().back();
    EXPECT_EQ(created.name, "New Group");
    EXPECT_EQ(created.vaultId, "V1");
    EXPECT_FALSE(created.parentId);
    EXPECT_EQ(created.sortOrder, 0);
    EXPECT_FALSE(created.createdAt.empty());
    // The identifier has no lower-case letters, as converting it to upper case changes nothing.
    EXPECT_EQ(QString::fromStdString(created.id), QString::fromStdString(created.id).toUpper());
    EXPECT_EQ(model.editingGroupID(), created.id);
    EXPECT_EQ(model.editGroupText(), "New Group");
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Work", "New Group", "Zulu", "Inner", "Alpha"}));
    EXPECT_TRUE(rows.row(1).editing);
    EXPECT_FALSE(model.notice());

    // A subgroup of a folded group stays hidden, rename and all.
    model.toggleGroupCollapsed(QStringLiteral("G-z"));
    // The record is built by hand and not taken from the model. Its identifier is what makes the
    // new group a child of G-z.
    model.perform(SidebarCommand::newSubgroup, sidebarGroup("G-z", "V1", std::nullopt, "Zulu"));
    ASSERT_TRUE(waitForReconciles(4));
    settle();
    EXPECT_EQ(model.groups().back().parentId, "G-z");
    EXPECT_EQ(model.editingGroupID(), model.groups().back().id);
    // The new subgroup and "Inner" are both hidden below the folded group. The first new group is
    // listed but no longer in rename, as a window renames one group at a time.
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Work", "New Group", "Zulu", "Alpha"}));
    EXPECT_TRUE(std::none_of(rows.rows().begin(), rows.rows().end(), [](const SidebarRow& r) { return r.editing; }));
}

TEST_F(SidebarViewTest, ANewGroupInAFoldedVaultTakesTheKeyboardOnceItsRowIsShown) {
    insert(sidebarVault("V1", "Work"));
    auto view = showView();
    MainWindowModel& model = view->model();
    SidebarView& sidebar = *view->sidebarColumn();
    model.toggleVaultCollapsed(QStringLiteral("V1"));
    model.perform(SidebarCommand::newGroupInVault, model.vaults().front());
    ASSERT_TRUE(waitForReconciles(3));
    settle();
    // Fatal, because the identifier is read on the next line. It is copied so it can be compared
    // after the rename has ended.
    ASSERT_TRUE(model.editingGroupID());
    const std::string created = *model.editingGroupID();
    EXPECT_EQ(sidebar.groupRenameField(), nullptr) << "hidden in the folded vault";

    // Return on the vault row unfolds it: the field shows and takes the keyboard.
    sidebar.list()->setFocus(Qt::TabFocusReason);
    sidebar.list()->setCurrentIndex(sidebar.rows().index(0));
    // The edit was started while its row was hidden, so the field can't be made until this unfolds
    // the vault.
    QTest::keyClick(sidebar.list(), Qt::Key_Return);
    settle();
    SidebarRenameField* field = sidebar.groupRenameField();
    ASSERT_NE(field, nullptr);
    // Waits for up to five seconds, because the focus may reach the field later than the rows are
    // rebuilt.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 5000));
    EXPECT_EQ(field->text(), "New Group");

    // What is typed names the group; Return ends the edit, the vault stays open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Databases"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitForReconciles(4));
    settle();
    EXPECT_FALSE(model.editingGroupID());
    // Return must end in the field. Passed on to the list, it would act on the current vault row
    // and fold it again.
    EXPECT_TRUE(model.collapsedVaults().isEmpty());
    ASSERT_EQ(model.groups().size(), 1u);
    // The rename keeps the record: the same identifier with another name, and still a single
    // group.
    EXPECT_EQ(model.groups().front().id, created);
    EXPECT_EQ(model.groups().front().name, "Databases");
}

TEST_F(SidebarViewTest, AFailedNewGroupShowsTheNoticeAndNoRenameField) {
    insert(sidebarVault("V1", "Work"));
    // Makes the database refuse new groups while the other tables still work, so the vault loads
    // and just the creation fails.
    executeSql("CREATE TRIGGER refuse_groups BEFORE INSERT ON host_group BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto view = showView();
    MainWindowModel& model = view->model();

    model.createGroup("V1", std::nullopt);
    ASSERT_TRUE(waitForReconciles(3));
    settle();
    EXPECT_EQ(model.notice(), "Couldn't save the change.");
    EXPECT_TRUE(model.groups().empty());
    // The model starts the rename without waiting for the write, so it names a group that has no
    // record. No row has that identifier, and therefore no field appears.
    ASSERT_TRUE(model.editingGroupID()) << "the rename names the group that was not stored";
    const SidebarModel& rows = view->sidebarColumn()->rows();
    EXPECT_EQ(names(rows), std::vector<std::string>{"Work"});
    EXPECT_FALSE(rows.row(0).editing);
}

TEST_F(SidebarViewTest, TheCollapseSetsSurviveALockAndTheNextUnlock) {
    fillStore();
    ShellWindow window(*app, sessions, recording, theme);
    window.resize(900, 600);
    window.show();
    // Looks the sidebar up on each call, since unlocking may put another screen in place and a
    // pointer kept from before the lock would be stale. It is null while the current screen isn't
    // the main window.
    const auto sidebar = [&] {
        auto* main = qobject_cast<MainWindowView*>(window.rootView()->currentScreen());
        return main ? main->sidebarColumn() : nullptr;
    };
    ASSERT_NE(sidebar(), nullptr);
    // All eight rows have to be loaded before the clicks, which find their rows by name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar()->rows().rowCount() == 8; }, 10000));
    clickRow(*sidebar(), rowNamed(sidebar()->rows(), "Home"));
    clickRow(*sidebar(), rowNamed(sidebar()->rows(), "Web"));
    // Web is already folded when its parent is folded and opened again, so this also shows that
    // the inner fold outlives the outer one.
    clickRow(*sidebar(), rowNamed(sidebar()->rows(), "Servers"));
    clickRow(*sidebar(), rowNamed(sidebar()->rows(), "Servers"));  // twice: open again

    app->lock();
    ASSERT_TRUE(app->unlock(password));
    queue->runAll();
    ASSERT_NE(sidebar(), nullptr);
    // Eight rows less "nas" in the folded Home and "web-2" in the folded Web makes 6. Waiting for
    // that number also waits for the reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar()->rows().rowCount() == 6; }, 10000));
    EXPECT_EQ(names(sidebar()->rows()), (std::vector<std::string>{"Work", "Servers", "Web", "web-1", "bastion", "Home"}));
    // Row 2 is Web and row 5 is Home.
    EXPECT_TRUE(sidebar()->rows().row(2).collapsed);
    EXPECT_TRUE(sidebar()->rows().row(5).collapsed);
    EXPECT_EQ(preferences->collapsedVaults(), QStringList{"V2"});
    EXPECT_EQ(preferences->collapsedGroups(), QStringList{"G2"});
}

TEST_F(SidebarViewTest, ADoubleClickOpensAHostByItsWarning) {
    fillStore();
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    RecordingSheets editors;
    view->sheets().setFactory(SidebarSheet::Kind::editHost, editors.factory());

    // One host without a warning and one with. Both get the same clicks, so the warning alone
    // accounts for the different outcome.
    for (const char* label : {"nas", "bastion"}) {
        const QRect rect = sidebar.list()->visualRect(sidebar.rows().index(rowNamed(sidebar.rows(), label)));
        // A real double-click: a click, then the second press as a double-click.
        QTest::mouseClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(sidebar.list()->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }
    // Exactly one entry: "nas" opened no editor, and the single click that comes first did not
    // open "bastion" a second time.
    EXPECT_EQ(editors.opened, std::vector<QString>{"edit-host-H3"});
}

TEST_F(SidebarViewTest, ToolTipsNameTheVaultTheHostAndItsAddressAndTheWarningOverTheTriangle) {
    fillStore();
    // The label looks like markup to show that a tip displays it literally. The address should not
    // appear, as the host is a local shell.
    insert(sidebarHost("H5", "V2", std::nullopt, "shell <b>", "ignored", ConnType::localshell));
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    QWidget* viewport = sidebar.list()->viewport();
    const auto tipAt = [&](const std::string& row, bool overTriangle) {
        const QRect rect = sidebar.list()->visualRect(sidebar.rows().index(rowNamed(sidebar.rows(), row)));
        // Uses the delegate's own rectangle for the triangle, so the position follows the painting
        // if the layout changes.
        const QPoint at = overTriangle ? SidebarDelegate::trailingSymbolRect(rect).center() : rect.center();
        // A help event carries the position twice, in viewport coordinates to find the row and in
        // screen coordinates to place the tip.
        QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        // Asks for visibility first, so that text left from an earlier tip is not taken for this
        // one.
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        // A tip closes after a short delay; the next one must not see it.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        return text;
    };
    // The expected texts go through plainToolTip as well, so the comparison covers the form in
    // which the tip is really set.
    EXPECT_EQ(tipAt("Work", false), plainToolTip(QStringLiteral("Work")));
    EXPECT_EQ(tipAt("Servers", false), "") << "a group row has none";
    EXPECT_EQ(tipAt("bastion", false), plainToolTip(QStringLiteral("bastion \u00B7 10.0.0.1")));
    EXPECT_EQ(tipAt("bastion", true),
              plainToolTip(QStringLiteral("The key for identity \u201Cdeploy\u201D was deleted. Edit the host to "
                                          "choose another key or login method.")));
    // The triangle's area is special just for a host with a warning. Elsewhere the same spot gives
    // the ordinary tip of the row.
    EXPECT_EQ(tipAt("nas", true), plainToolTip(QStringLiteral("nas \u00B7 10.0.0.1"))) << "no warning, no own tip";
    EXPECT_EQ(tipAt("shell <b>", false), plainToolTip(QStringLiteral("shell <b>")));
}

}  // namespace
}  // namespace orrindel::test
