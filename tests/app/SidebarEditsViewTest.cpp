/*
 * Tests edits made through the sidebar of a shown main window: deletes, drags, renames, moves,
 * duplicates, and writes that the store refuses. A test inserts rows, opens the window, acts
 * through menus, keys or drag events, or on the model directly, then reads the tables back and
 * compares them with what the rows should be. Writes land on a later turn of the event loop, so a
 * test waits for the reload that follows before it reads. That wait rests on a running count in
 * the fixture, which has to stay in step with the reloads the window really makes.
 */
#include "MainWindowTestSupport.hpp"
#include "SidebarTestSupport.hpp"

#include <app/main-window/AlertPresenter.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SidebarRenameField.hpp>
#include <app/main-window/SidebarView.hpp>
#include <app/ui/Palette.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

// Finds a row by its exact display text. The first match wins, so a name used twice leads to the
// upper row, and -1 means that no row shows the name.
int rowNamed(const SidebarModel& rows, const std::string& name) {
    for (int i = 0; i < rows.rowCount(); ++i) {
        if (rows.index(i).data().toString().toStdString() == name) return i;
    }
    return -1;
}

// Where each stored host is: "vault/group" (group "-" at the top level).
std::map<std::string, std::string> placesOf(const std::vector<HostRecord>& hosts) {
    std::map<std::string, std::string> out;
    // The label is the key, so of two hosts with one label the later one overwrites the earlier.
    // Tests that compare whole maps therefore give their rows distinct labels.
    for (const HostRecord& host : hosts) out[host.label] = host.vaultId + "/" + host.groupId.value_or("-");
    return out;
}

// Where each stored group is: "vault/parent".
std::map<std::string, std::string> placesOf(const std::vector<HostGroupRecord>& groups) {
    std::map<std::string, std::string> out;
    for (const HostGroupRecord& group : groups) out[group.name] = group.vaultId + "/" + group.parentId.value_or("-");
    return out;
}

// Fixture for the sidebar tests. It pairs helpers that act as a user would with helpers that read
// the database directly, so an expectation about stored rows does not depend on what the model
// believes.
class SidebarEditsViewTest : public MainWindowFixture {
protected:
    std::unique_ptr<MainWindowView> showView() { return showWindow({900, 700}); }

    // Reads a whole table in one read access and returns the records by value, so a result kept
    // from before a write stays as it was and can be compared with a later one.
    template <class R>
    std::vector<R> stored() {
        return database().dbQueue()->read([](Connection& db) { return fetchAllRecords<R>(db); });
    }

    HostRecord storedHost(const std::string& id) {
        // The id has to name a stored host, because the result of the fetch is dereferenced at
        // once.
        return *database().dbQueue()->read([&](Connection& db) { return fetchRecord<HostRecord>(db, {id}); });
    }

    // The ids of the tombstones of one table, oldest first.
    std::vector<std::string> tombstones(const std::string& table) {
        return database().dbQueue()->read([&](Connection& db) {
            std::vector<std::string> ids;
            // The order of the rows matters to the callers: the group test uses it to prove that
            // subgroups went before their parents.
            db.forEachRow("SELECT id FROM tombstone WHERE entity = ? ORDER BY rowid", {table},
                          [&](const Row& row) { ids.push_back(row.text(0)); });
            return ids;
        });
    }

    // Waits for the reload that follows a write (its reconcile), then for the rows.
    void waitForWrite() {
        // The total is raised before the wait, so one call stands for exactly one reload. An extra
        // call waits for a reload that does not come, and a forgotten one makes later comparisons
        // with the recorded count fail. A failing ASSERT leaves this helper but not the test that
        // called it.
        ASSERT_TRUE(waitForReconciles(++reloads));
        settleFully();
    }

    // The row's menu opened by the menu key on the current row; chooses
    // `entry`, or in the submenu `entry` the entry `inside`.
    void choose(SidebarView& sidebar, const std::string& row, const QString& entry, const QString& inside = {}) {
        // The menu key acts on the current row of the focused list, so focus and current index are
        // both set before the key is sent.
        sidebar.list()->setFocus();
        sidebar.list()->setCurrentIndex(sidebar.rows().index(rowNamed(sidebar.rows(), row)));
        QTest::keyClick(sidebar.list(), Qt::Key_Menu);
        // The key click returns while the menu is still open, which is why the menu can be picked
        // up here as the active popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << row;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // Texts are compared in full, so callers must pass the indentation of submenu entries
            // and doubled ampersands, as in "R&&D  (root)".
            if (action->text() != entry) continue;
            chosen = action;
            if (action->menu()) {
                // An entry with a submenu is not a choice in itself. Clearing the match here makes
                // the assertion below fail when the inner entry is missing, instead of triggering
                // the outer one.
                chosen = nullptr;
                for (QAction* sub : action->menu()->actions()) {
                    if (sub->text() == inside) chosen = sub;
                }
            }
        }
        ASSERT_NE(chosen, nullptr) << entry.toStdString() << " " << inside.toStdString();
        chosen->trigger();
        menu->close();
        // A window system hands the activation back once a menu closes; the
        // offscreen one does not.
        sidebar.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.window()));
        settle();
    }

    // Reads the places offered under "Move to Group" without choosing one. A menu that lacks the
    // entry gives an empty list.
    QStringList submenuTexts(SidebarView& sidebar, const std::string& row) {
        QMenu* menu = sidebar.showMenu(rowNamed(sidebar.rows(), row), QPoint(10, 10));
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (action->text() != "Move to Group") continue;
            for (QAction* sub : action->menu()->actions()) texts << sub->text();
        }
        menu->close();
        settle();
        return texts;
    }

    // How many reconciles the window should have made so far. It starts at 2 because showing the
    // window brings two of them before the first edit, and the test of failed writes adds the same
    // two for every window it opens.
    int reloads = 2;
};

// Goes through the three kinds of delete on one store. The two cancelled questions leave the
// expected count at 2, and the three confirmed deletes raise it to 5, each confirmed in a
// different way: Space, Return and a click.
TEST_F(SidebarEditsViewTest, DeletesAskFirstByKeyboardAndOnlyDeleteWrites) {
    insert(sidebarVault("V1", "Work"));
    insert(sidebarVault("V2", "Home"));
    insert(sidebarGroup("GA", "V1", std::nullopt, "A"));
    insert(sidebarGroup("GB", "V1", "GA", "B"));
    // The groups form a chain, A above B above C, with hosts at its top and its bottom, so that
    // deleting A has to reach two levels down.
    insert(sidebarGroup("GC", "V1", "GB", "C"));
    insert(sidebarHost("H1", "V1", "GA", "in-a"));
    insert(sidebarHost("H2", "V1", "GC", "in-c"));
    insert(sidebarHost("H3", "V1", std::nullopt, "top"));
    insert(sidebarHost("H4", "V2", std::nullopt, "nas"));
    // The one rule in the store belongs to the host in Home, so an empty rule table at the end
    // shows that it went with the vault.
    insert(ForwardingRuleRecord{"R1", "H4", ForwardingType::local, "127.0.0.1", 8080, "db", 80, true, "", ""});
    auto view = showView();
    MainWindowModel& model = view->model();
    SidebarView& sidebar = *view->sidebarColumn();

    // Return answers the default button, which is never "Delete", unless
    // the keyboard was moved to another button.
    choose(sidebar, "top", QStringLiteral("Delete Host"));
    QMessageBox* box = view->alerts().box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Delete this host?");
    EXPECT_EQ(box->informativeText(), "\u201Ctop\u201D will be removed from this vault. This can't be undone.");
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // There is no standard button for NoButton, so this starts as null with the right type, and a
    // value can come only from the match by text below.
    auto* deleteButton = qobject_cast<QPushButton*>(box->button(QMessageBox::NoButton));
    for (QAbstractButton* button : buttons) {
        if (button->text() == "Delete") deleteButton = qobject_cast<QPushButton*>(button);
    }
    ASSERT_NE(deleteButton, nullptr);
    EXPECT_EQ(box->buttonRole(deleteButton), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->defaultButton()->text(), "Cancel");
    // Cancel holds the focus, also through a change of theme (the button
    // box lays its buttons out again).
    QApplication::setActiveWindow(box);
    // Focus arrives with the activation of the box, which may take some turns of the event loop,
    // so it is polled for and not checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box->defaultButton(); }, 5000));
    applyApplicationTheme(Palette::daylight());
    settle();
    EXPECT_EQ(QApplication::focusWidget(), box->defaultButton());
    applyApplicationTheme(Palette::midnight());
    settle();
    // The key goes to whichever widget has the focus, not to a button picked by the test. Had the
    // theme change moved the focus to "Delete", the host would be gone and the count below would
    // be 3.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settleFully();
    EXPECT_EQ(view->alerts().box(), nullptr);
    EXPECT_FALSE(model.pendingHostDelete());
    EXPECT_EQ(stored<HostRecord>().size(), 4u) << "Return chose Cancel";
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar.list()->hasFocus(); }, 5000)) << "the focus is back in the list";

    choose(sidebar, "top", QStringLiteral("Delete Host"));
    ASSERT_NE(view->alerts().box(), nullptr);
    // Escape is sent to the box itself, so this checks the box's own way of cancelling, whichever
    // button has the focus.
    QTest::keyClick(view->alerts().box(), Qt::Key_Escape);
    settleFully();
    EXPECT_FALSE(model.pendingHostDelete());
    EXPECT_EQ(stored<HostRecord>().size(), 4u);
    EXPECT_EQ(recording.reconciles, reloads) << "a cancel writes nothing, so nothing reloads";

    choose(sidebar, "top", QStringLiteral("Delete Host"));
    box = view->alerts().box();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Delete") {
            // Space presses the focused button whatever the default button is, so this confirms
            // the delete while "Cancel" is still the default.
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        }
    }
    waitForWrite();
    EXPECT_EQ(tombstones("host"), std::vector<std::string>{"H3"});
    EXPECT_EQ(rowNamed(sidebar.rows(), "top"), -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar.list()->hasFocus(); }, 5000));
    // The deleted host was the current row, so a valid index here means that the list has moved on
    // to another row.
    EXPECT_TRUE(sidebar.list()->currentIndex().isValid()) << "the keyboard keeps a place in the list";

    // A group goes after every group below it, each with its tombstone;
    // the hosts stay, at the vault's top level.
    choose(sidebar, "A", QStringLiteral("Delete Group"));
    box = view->alerts().box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Delete this group?");
    // The texts are compared character by character. This one has straight quotes around the name,
    // while those for a host and a vault have curly ones.
    EXPECT_EQ(box->informativeText(), "\"A\" will be removed. Its subgroups are deleted and its hosts move to the "
                                      "vault root. Hosts are not deleted.");
    // Return on the button the keyboard was moved to presses it.
    QApplication::setActiveWindow(box);
    for (QAbstractButton* button : box->buttons()) {
        // Tab is given as the reason so that the button is focused as it would be by a user who
        // tabs to it.
        if (button->text() == "Delete") button->setFocus(Qt::TabFocusReason);
    }
    // Makes sure the focus really moved. Otherwise Return would answer "Cancel", and the wait for
    // a reload would time out with a less clear failure.
    ASSERT_EQ(QApplication::focusWidget()->property("text").toString(), "Delete");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    waitForWrite();
    // The order of the tombstones is the order of deletion, deepest first: C, then B, then A.
    EXPECT_EQ(tombstones("host_group"), (std::vector<std::string>{"GC", "GB", "GA"}));
    // The host in A and the one two levels down in C both end with no group but keep their vault.
    // The host in the other vault has not moved.
    EXPECT_EQ(placesOf(stored<HostRecord>()),
              (std::map<std::string, std::string>{{"in-a", "V1/-"}, {"in-c", "V1/-"}, {"nas", "V2/-"}}));

    // A vault takes its hosts and their rules with it.
    choose(sidebar, "Home", QStringLiteral("Delete Vault"));
    box = view->alerts().box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Delete this vault?");
    // The counts come from the stored rows: Home holds one host and no group, which also covers
    // the singular "1 host" beside the plural "0 groups".
    EXPECT_EQ(box->informativeText(), "\u201CHome\u201D and everything inside it \u2014 1 host and 0 groups \u2014 "
                                      "will be permanently deleted. This can't be undone.");
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Delete") button->click();
    }
    waitForWrite();
    EXPECT_EQ(stored<VaultRecord>().size(), 1u);
    EXPECT_TRUE(stored<ForwardingRuleRecord>().empty());
    EXPECT_EQ(rowNamed(sidebar.rows(), "Home"), -1);
    // No notice means that none of the three deletes was reported as a failed write.
    EXPECT_FALSE(model.notice());
}

// Adds a store with two nested trees and a way to send drag events straight to the list's
// viewport, so no real drag loop or pointer is needed.
class SidebarDropTest : public SidebarEditsViewTest {
protected:
    // Work: Servers (web-1) ⊃ Web (web-2), top-1. Home: Lab (nas) ⊃ Inner.
    void fillStore() {
        insert(sidebarVault("V1", "Work"));
        insert(sidebarVault("V2", "Home"));
        insert(sidebarGroup("G1", "V1", std::nullopt, "Servers"));
        insert(sidebarGroup("G2", "V1", "G1", "Web"));
        insert(sidebarGroup("G3", "V2", std::nullopt, "Lab"));
        insert(sidebarGroup("G4", "V2", "G3", "Inner"));
        insert(sidebarHost("H1", "V1", "G1", "web-1"));
        insert(sidebarHost("H2", "V1", "G2", "web-2"));
        insert(sidebarHost("H3", "V1", std::nullopt, "top-1"));
        insert(sidebarHost("H4", "V2", "G3", "nas"));
    }

    // The point is in viewport coordinates, which is what events sent to the viewport need. An
    // unknown name is reported but does not stop the helper, so the failure shows the name.
    QPoint centreOf(SidebarView& sidebar, const std::string& row) {
        const int i = rowNamed(sidebar.rows(), row);
        EXPECT_GE(i, 0) << row;
        return sidebar.list()->visualRect(sidebar.rows().index(i)).center();
    }

    // Drags text over a row and drops it there; answers whether the drop
    // was taken, and as what.
    std::pair<bool, Qt::DropAction> drop(SidebarView& sidebar, const std::string& row, QMimeData& data) {
        QWidget* viewport = sidebar.list()->viewport();
        const QPoint at = centreOf(sidebar, row);
        // Both actions are offered, so an answer of CopyAction is the sidebar's own choice and not
        // the only one it had.
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        // The events come in the order of a real drag: enter, move, then drop, all at the same
        // point and with the same data. They hold a pointer to the data, which must outlive them.
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, offered, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        QDropEvent dropped(at, offered, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &dropped);
        return {dropped.isAccepted(), dropped.dropAction()};
    }

    void dropText(SidebarView& sidebar, const std::string& row, const QString& text) {
        // The data is destroyed when this helper returns, before the caller waits for the move.
        // The sidebar must therefore have taken what it needs from the text while it handled the
        // drop.
        QMimeData data;
        data.setText(text);
        const auto [taken, action] = drop(sidebar, row, data);
        EXPECT_TRUE(taken) << text.toStdString();
        EXPECT_EQ(action, Qt::CopyAction);
    }
};

// The cases run on one store and build on each other, so their order matters. The host web-1, for
// example, starts in V1/G1 and goes to V2/-, V1/G2, V2/G3 and V1/-, and is thus no longer in
// Servers when that group changes vaults.
TEST_F(SidebarDropTest, HostsAndGroupsDroppedOnRowsMoveToTheRowsPlace) {
    fillStore();
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();

    // One drop and the state after it. Both maps list every host and group, so a row that moved by
    // mistake fails the case as surely as one that did not move.
    struct Case {
        const char* row;
        QString text;
        std::map<std::string, std::string> hosts;
        std::map<std::string, std::string> groups;
    };
    // A drop on a vault means its top level, on a group that group, and on a host the place that
    // host is in: nas is in Lab, so a drop on it gives V2/G3. After the fifth case the chain is
    // Lab, Inner, Servers, Web, which makes Web a group below Lab and the next drop a cycle.
    const Case cases[] = {
        {"Home", "host:H1",
         {{"web-1", "V2/-"}, {"web-2", "V1/G2"}, {"top-1", "V1/-"}, {"nas", "V2/G3"}},
         {{"Servers", "V1/-"}, {"Web", "V1/G1"}, {"Lab", "V2/-"}, {"Inner", "V2/G3"}}},
        {"Web", "host:H1",
         {{"web-1", "V1/G2"}, {"web-2", "V1/G2"}, {"top-1", "V1/-"}, {"nas", "V2/G3"}},
         {{"Servers", "V1/-"}, {"Web", "V1/G1"}, {"Lab", "V2/-"}, {"Inner", "V2/G3"}}},
        {"nas", "host:H1",
         {{"web-1", "V2/G3"}, {"web-2", "V1/G2"}, {"top-1", "V1/-"}, {"nas", "V2/G3"}},
         {{"Servers", "V1/-"}, {"Web", "V1/G1"}, {"Lab", "V2/-"}, {"Inner", "V2/G3"}}},
        {"top-1", "host:H1",
         {{"web-1", "V1/-"}, {"web-2", "V1/G2"}, {"top-1", "V1/-"}, {"nas", "V2/G3"}},
         {{"Servers", "V1/-"}, {"Web", "V1/G1"}, {"Lab", "V2/-"}, {"Inner", "V2/G3"}}},
        // A group takes its subgroups and their hosts into the other vault.
        {"Inner", "group:G1",
         {{"web-1", "V1/-"}, {"web-2", "V2/G2"}, {"top-1", "V1/-"}, {"nas", "V2/G3"}},
         {{"Servers", "V2/G4"}, {"Web", "V2/G1"}, {"Lab", "V2/-"}, {"Inner", "V2/G3"}}},
        // Onto its own subgroup, or a host below it: refused by the store.
        {"Web", "group:G3",
         {{"web-1", "V1/-"}, {"web-2", "V2/G2"}, {"top-1", "V1/-"}, {"nas", "V2/G3"}},
         {{"Servers", "V2/G4"}, {"Web", "V2/G1"}, {"Lab", "V2/-"}, {"Inner", "V2/G3"}}},
        {"nas", "group:G3",
         {{"web-1", "V1/-"}, {"web-2", "V2/G2"}, {"top-1", "V1/-"}, {"nas", "V2/G3"}},
         {{"Servers", "V2/G4"}, {"Web", "V2/G1"}, {"Lab", "V2/-"}, {"Inner", "V2/G3"}}},
        // An id that names nothing changes nothing.
        {"Work", "group:",
         {{"web-1", "V1/-"}, {"web-2", "V2/G2"}, {"top-1", "V1/-"}, {"nas", "V2/G3"}},
         {{"Servers", "V2/G4"}, {"Web", "V2/G1"}, {"Lab", "V2/-"}, {"Inner", "V2/G3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " on " + c.row);
        dropText(sidebar, c.row, c.text);
        // The reload comes after a refused move and after an empty id too, so this wait holds for
        // all eight cases and takes the expected count from 2 to 10.
        waitForWrite();
        EXPECT_EQ(placesOf(stored<HostRecord>()), c.hosts);
        EXPECT_EQ(placesOf(stored<HostGroupRecord>()), c.groups);
    }
    EXPECT_FALSE(view->model().notice()) << "a refused cycle is no failed write";
    EXPECT_FALSE(view->model().dropHoverID());
}

// Sends the events one by one, not through the drop helper, to look at the model between them.
TEST_F(SidebarDropTest, TheHoverFollowsTheDragAndOnlyTextIsTakenTheMoveComingAfterTheDrop) {
    fillStore();
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    MainWindowModel& model = view->model();
    QWidget* viewport = sidebar.list()->viewport();
    // Shared by several events below, each of which keeps a pointer to it, so it lives for the
    // whole test.
    QMimeData text;
    text.setText(QStringLiteral("host:H3"));
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;

    QDragEnterEvent enter(centreOf(sidebar, "Home"), offered, &text, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent overVault(centreOf(sidebar, "Home"), offered, &text, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &overVault);
    // The hover id is made of the kind and the id of the row under the pointer, in the same form
    // as a drag payload.
    EXPECT_EQ(model.dropHoverID(), "vault:V2");
    // The row's own role has to agree with the model's hover id. The check after the next move
    // shows that the row just left loses its mark.
    EXPECT_TRUE(sidebar.rows().index(rowNamed(sidebar.rows(), "Home")).data(SidebarModel::dropHoverRole).toBool());
    QDragMoveEvent overGroup(centreOf(sidebar, "Lab"), offered, &text, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &overGroup);
    EXPECT_EQ(model.dropHoverID(), "group:G3");
    EXPECT_FALSE(sidebar.rows().index(rowNamed(sidebar.rows(), "Home")).data(SidebarModel::dropHoverRole).toBool());
    QDragMoveEvent overHost(centreOf(sidebar, "nas"), offered, &text, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &overHost);
    EXPECT_EQ(model.dropHoverID(), "host:H4");
    // Two pixels above the lower edge is still inside the viewport but under the last row, so the
    // event arrives and finds no row.
    QDragMoveEvent belowTheRows(QPoint(20, viewport->height() - 2), offered, &text, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &belowTheRows);
    EXPECT_FALSE(belowTheRows.isAccepted()) << "only rows take drops";
    EXPECT_FALSE(model.dropHoverID());
    // Sets the hover again, so that the leave event has something to clear.
    QApplication::sendEvent(viewport, &overHost);
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(model.dropHoverID());

    // A drag without text is not taken, and clears the highlight.
    QApplication::sendEvent(viewport, &enter);
    QApplication::sendEvent(viewport, &overGroup);
    // Without a hover at this point, the check after the refused drop would pass even if the drop
    // cleared nothing.
    ASSERT_TRUE(model.dropHoverID());
    QMimeData noText;
    // The bytes would be a valid payload as text. They are refused because of their format, not
    // their content.
    noText.setData(QStringLiteral("application/octet-stream"), "host:H3");
    QDropEvent refused(centreOf(sidebar, "Lab"), offered, &noText, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(model.dropHoverID());
    QDragEnterEvent enterWithoutText(centreOf(sidebar, "Lab"), offered, &noText, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enterWithoutText);
    EXPECT_FALSE(enterWithoutText.isAccepted());

    // Text that is no sidebar payload is taken as a copy and then ignored.
    dropText(sidebar, "Lab", QStringLiteral("/home/me/notes.txt"));
    settleFully();
    // The count is compared after everything has settled, so a reload that came late would still
    // be seen.
    EXPECT_EQ(recording.reconciles, reloads) << "nothing was written or reloaded";

    // The drop is answered first; the move follows on a later turn.
    const auto before = placesOf(stored<HostRecord>());
    QApplication::sendEvent(viewport, &enter);
    QDropEvent dropped(centreOf(sidebar, "Lab"), offered, &text, Qt::LeftButton, {});
    // sendEvent returns once the handler is done, so the read of the store below sees the state
    // right after the drop, before the event loop has run again.
    QApplication::sendEvent(viewport, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
    EXPECT_EQ(placesOf(stored<HostRecord>()), before) << "nothing was queued while the drop was handled";
    waitForWrite();
    // The dragged host is top-1, and Lab is the group it was dropped on. A missing label would
    // give an empty string here and fail the comparison.
    EXPECT_EQ(placesOf(stored<HostRecord>())["top-1"], "V2/G3");

    // What a drag of a row carries.
    EXPECT_EQ(sidebar.rows().dragItem(rowNamed(sidebar.rows(), "nas"))->payload(), "host:H4");
    EXPECT_EQ(sidebar.rows().dragItem(rowNamed(sidebar.rows(), "Inner"))->payload(), "group:G4");
    // Vaults give no drag item, so a vault row cannot be dragged at all.
    EXPECT_FALSE(sidebar.rows().dragItem(rowNamed(sidebar.rows(), "Work")));
}

// Adds one host in a group, a spare group to move things into, and a helper that opens the host's
// rename field.
class SidebarRenameTest : public SidebarEditsViewTest {
protected:
    void fillStore() {
        insert(sidebarVault("V1", "Work"));
        insert(sidebarGroup("G1", "V1", std::nullopt, "Servers"));
        insert(sidebarGroup("G2", "V1", std::nullopt, "Spare"));
        HostRecord web = sidebarHost("H1", "V1", "G1", "web");
        // A fixed stamp from the past, so that the time set by the first real write is sure to
        // differ from it.
        web.updatedAt = "2020-01-01T00:00:00.000Z";
        insert(web);
    }

    // Starts the host's rename from its menu, by keyboard.
    SidebarRenameField* startHostRename(SidebarView& sidebar, const std::string& label) {
        // The field is reached through the menu and so has the focus a user would get. A null
        // result is reported here, but the caller must still assert before using it.
        choose(sidebar, label, QStringLiteral("Rename"));
        settle();
        SidebarRenameField* field = sidebar.hostRenameField();
        EXPECT_NE(field, nullptr);
        return field;
    }
};

// Runs through the ways to end a rename. Four cases must leave the record untouched and two must
// write, which takes the count from 2 to 4 before the group is created.
TEST_F(SidebarRenameTest, ReturnAndFocusLossCommitEscapeCancelsAndOnlyANewNameIsWritten) {
    fillStore();
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    MainWindowModel& model = view->model();

    // What is done to the open field, how the edit ends, the label the store should then hold, and
    // whether a write should have happened. The last is stated separately because an unneeded
    // write of the same label could not be seen from the label alone.
    struct Case {
        const char* what;
        std::function<void(QLineEdit&)> type;
        enum class End { returnKey, escape, focusLoss } end;
        const char* stored;
        bool writes;
    };
    // As pasted: a typed tab would move the focus on.
    const auto replaceWith = [](const QString& text) {
        // The text is captured by value because the returned function runs long after the argument
        // of this call is gone.
        return [text](QLineEdit& field) {
            field.selectAll();
            field.insert(text);
        };
    };
    // The label carries over from case to case. It stays "web" for four cases, becomes "web 1"
    // with the outer spaces trimmed and the inner one kept, and then "web 10" by a "0" typed at
    // the end. The pasted label is trimmed of tabs and a no-break space as well, and so counts as
    // unchanged.
    const Case cases[] = {
        {"its own label", [](QLineEdit&) {}, Case::End::returnKey, "web", false},
        {"its label with spaces and tabs around", replaceWith(QStringLiteral(" \tweb\u00A0 ")), Case::End::returnKey,
         "web", false},
        {"emptied", [](QLineEdit& field) { field.selectAll(); QTest::keyClick(&field, Qt::Key_Backspace); },
         Case::End::returnKey, "web", false},
        {"typed, then Escape", [](QLineEdit& field) { QTest::keyClicks(&field, "-x"); }, Case::End::escape, "web",
         false},
        {"a new name with spaces around", replaceWith(QStringLiteral("  web 1  ")), Case::End::returnKey, "web 1",
         true},
        {"a new name, then the search field", [](QLineEdit& field) { QTest::keyClicks(&field, "0"); },
         Case::End::focusLoss, "web 10", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostRecord before = storedHost("H1");
        SidebarRenameField* field = startHostRename(sidebar, before.label);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->text(), QString::fromStdString(before.label));
        // The cases that type without selecting rely on this: with the caret elsewhere or the text
        // selected, "0" would not turn "web 1" into "web 10".
        EXPECT_EQ(field->cursorPosition(), field->text().size()) << "the caret after the last character";
        EXPECT_FALSE(field->hasSelectedText());
        c.type(*field);
        switch (c.end) {
        case Case::End::returnKey: QTest::keyClick(field, Qt::Key_Return); break;
        case Case::End::escape: QTest::keyClick(field, Qt::Key_Escape); break;
        case Case::End::focusLoss: sidebar.searchField()->setFocus(Qt::MouseFocusReason); break;
        }
        // Checked without a wait: the edit ends within the key or focus event itself, before any
        // write is done.
        EXPECT_FALSE(model.editingHostID());
        // After a loss of focus the list must not take it back, since the user has just gone to
        // the search field.
        if (c.end != Case::End::focusLoss) {
            EXPECT_TRUE(sidebar.list()->hasFocus()) << "the focus goes back to the list at once";
            // The row still shows the old label here, even in the cases with a new name, because
            // the reload that brings the new one has not run yet.
            EXPECT_EQ(sidebar.list()->currentIndex().data().toString(), QString::fromStdString(before.label));
        }
        if (c.writes) {
            waitForWrite();
        } else {
            settleFully();
            EXPECT_EQ(recording.reconciles, reloads) << "nothing was written";
        }
        const HostRecord after = storedHost("H1");
        EXPECT_EQ(after.label, c.stored);
        // The stamp shows whether the record was written at all, which the label cannot tell in
        // the cases that keep it.
        EXPECT_EQ(after.updatedAt != before.updatedAt, c.writes);
        EXPECT_EQ(sidebar.hostRenameField(), nullptr);
        EXPECT_GE(rowNamed(sidebar.rows(), c.stored), 0);
    }
    EXPECT_EQ(model.editHostText(), "web 10") << "the text of the last edit stays until the next one";

    // A new group's name starts in edit; Return keeps it and writes nothing more.
    model.createGroup("V1", std::nullopt);
    // Creating the group is one write with one reload, and the field is looked for after that,
    // once the new row exists.
    waitForWrite();
    SidebarRenameField* groupField = sidebar.groupRenameField();
    ASSERT_NE(groupField, nullptr);
    EXPECT_TRUE(groupField->hasFocus());
    EXPECT_EQ(groupField->text(), "New Group");
    QTest::keyClick(groupField, Qt::Key_Return);
    settleFully();
    // Return on the unchanged name must not count as a second write.
    EXPECT_EQ(recording.reconciles, reloads);
    EXPECT_FALSE(model.editingGroupID());
    const auto groups = stored<HostGroupRecord>();
    EXPECT_EQ(std::count_if(groups.begin(), groups.end(), [](const auto& g) { return g.name == "New Group"; }), 1);
}

// Changes the rows by SQL behind an open rename field, once with a reload and once without, and
// checks that the commit touches the name alone.
TEST_F(SidebarRenameTest, ARenameKeepsWhatWasStoredMeanwhileAndItsFieldOutlivesAReload) {
    fillStore();
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    MainWindowModel& model = view->model();

    SidebarRenameField* field = startHostRename(sidebar, "web");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "-new");
    // A place that is neither the start nor the end, so that a caret restored after the reload can
    // be told from one newly set at the end.
    field->setCursorPosition(1);
    // Another write lands and the window reloads while the field is open:
    // the field comes back with its text, its focus and its caret.
    executeSql("UPDATE host SET group_id = 'G2', port = 2222 WHERE id = 'H1'");
    // The reload is started by hand here. waitForWrite counts reloads, whatever caused them, so it
    // serves for this one too.
    model.startReload();
    waitForWrite();
    // Asked for again, because the pointer from before the reload need not be the field that is
    // open now.
    field = sidebar.hostRenameField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "web-new");
    EXPECT_EQ(field->cursorPosition(), 1);
    EXPECT_EQ(model.editingHostID(), "H1");

    // Now the row as loaded is in Spare; a move stored after that is kept too.
    executeSql("UPDATE host SET group_id = 'G1' WHERE id = 'H1'");
    QTest::keyClick(field, Qt::Key_Return);
    waitForWrite();
    // The model had loaded the host in G2, while the store already said G1. Writing back the whole
    // loaded record would give G2 again, so G1 beside the new label shows that the rename started
    // from the stored row.
    const HostRecord after = storedHost("H1");
    EXPECT_EQ(after.label, "web-new");
    EXPECT_EQ(after.groupId, "G1");
    EXPECT_EQ(after.port, 2222);

    // The same for a group's name.
    choose(sidebar, "Servers", QStringLiteral("Rename"));
    settle();
    ASSERT_NE(sidebar.groupRenameField(), nullptr);
    QTest::keyClicks(sidebar.groupRenameField(), "!");
    // No reload follows this move, so the model still has Servers at the top level when the name
    // is committed. The new parent must survive that.
    executeSql("UPDATE host_group SET parent_id = 'G2' WHERE id = 'G1'");
    QTest::keyClick(sidebar.groupRenameField(), Qt::Key_Return);
    waitForWrite();
    EXPECT_EQ(placesOf(stored<HostGroupRecord>()),
              (std::map<std::string, std::string>{{"Servers!", "V1/G2"}, {"Spare", "V1/-"}}));
    EXPECT_FALSE(model.notice());
}

// Checks the list of places for a host, a group with a subgroup and a subgroup, then makes moves
// through the same menu.
TEST_F(SidebarEditsViewTest, MoveToGroupOffersEveryPlaceAndMovesThroughTheStore) {
    insert(sidebarVault("V1", "Work"));
    // The ampersand is in the name on purpose: Qt reads a single one in a menu text as a shortcut
    // mark, so the entry has to carry two.
    insert(sidebarVault("V2", "R&D"));
    insert(sidebarGroup("G1", "V1", std::nullopt, "Servers"));
    insert(sidebarGroup("G2", "V1", "G1", "Web"));
    insert(sidebarGroup("G3", "V1", std::nullopt, "Databases"));
    insert(sidebarHost("H1", "V1", "G1", "web-1"));
    insert(sidebarHost("H2", "V1", "G2", "web-2"));
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();

    // Each level adds three spaces, and Databases comes before Servers although it was inserted
    // later. The host's present group is still among the entries.
    EXPECT_EQ(submenuTexts(sidebar, "web-1"),
              (QStringList{"Work  (root)", "   Databases", "   Servers", "      Web", "R&&D  (root)"}));
    // A group is left out of its own list, but its subgroup stays in at its usual depth. Choosing
    // that one is left for the store to refuse, as checked below.
    EXPECT_EQ(submenuTexts(sidebar, "Servers"), (QStringList{"Work  (root)", "   Databases", "      Web", "R&&D  (root)"}));
    EXPECT_EQ(submenuTexts(sidebar, "Web"),
              (QStringList{"Work  (root)", "   Databases", "   Servers", "R&&D  (root)"}));

    choose(sidebar, "web-1", QStringLiteral("Move to Group"), QStringLiteral("      Web"));
    waitForWrite();
    EXPECT_EQ(placesOf(stored<HostRecord>())["web-1"], "V1/G2");
    // Into its own subgroup: nothing moves.
    choose(sidebar, "Servers", QStringLiteral("Move to Group"), QStringLiteral("      Web"));
    waitForWrite();
    // The refused move still brings a reload, so the wait before this line ends although the group
    // has not moved.
    EXPECT_EQ(placesOf(stored<HostGroupRecord>())["Servers"], "V1/-");
    choose(sidebar, "Servers", QStringLiteral("Move to Group"), QStringLiteral("R&&D  (root)"));
    waitForWrite();
    // Web changes its vault along with Servers but keeps it as its parent. Both hosts are in Web
    // by now, so they follow into the other vault and stay in their group.
    EXPECT_EQ(placesOf(stored<HostGroupRecord>()),
              (std::map<std::string, std::string>{{"Servers", "V2/-"}, {"Web", "V2/G1"}, {"Databases", "V1/-"}}));
    EXPECT_EQ(placesOf(stored<HostRecord>()),
              (std::map<std::string, std::string>{{"web-1", "V2/G2"}, {"web-2", "V2/G2"}}));
    choose(sidebar, "web-2", QStringLiteral("Move to Group"), QStringLiteral("Work  (root)"));
    waitForWrite();
    EXPECT_EQ(placesOf(stored<HostRecord>())["web-2"], "V1/-");
    EXPECT_FALSE(view->model().notice());
}

// Covers what a copy takes along (group, login, rules), how it is named, and that its rename
// begins. Identity I1 is used by one host and I2 by two, which is what decides between copying the
// login and sharing it.
TEST_F(SidebarEditsViewTest, DuplicateCopiesTheHostWithItsOwnLoginAndRulesThenStartsItsRename) {
    insert(sidebarVault("V1", "Work"));
    insert(sidebarVault("V2", "Home"));
    insert(sidebarGroup("G1", "V1", std::nullopt, "Servers"));
    insert(IdentityRecord{"I1", "deploy", "deploy", AuthMethod::password, std::nullopt, "secret", "", ""});
    insert(IdentityRecord{"I2", "admin", "root", AuthMethod::prompt, std::nullopt, std::nullopt, "", ""});
    HostRecord web = sidebarHost("H1", "V1", "G1", "web");
    web.identityId = "I1";
    insert(web);
    HostRecord db = sidebarHost("H2", "V1", std::nullopt, "db");
    db.identityId = "I2";
    insert(db);
    // This host has two uses. It is the second user of I2, which makes that login a shared one,
    // and its label in the other vault shows that names are kept apart within a vault and not
    // across the store.
    HostRecord other = sidebarHost("H3", "V2", std::nullopt, "web copy");
    other.identityId = "I2";
    insert(other);
    insert(sidebarHost("H4", "V1", std::nullopt, "bare"));
    insert(ForwardingRuleRecord{"R1", "H1", ForwardingType::local, "127.0.0.1", 8080, "db", 80, true, "", ""});
    insert(ForwardingRuleRecord{"R2", "H1", ForwardingType::dynamic, "127.0.0.1", 1080, {}, {}, false, "", ""});
    // A rule of another host, which must not turn up among the rules of the copy.
    insert(ForwardingRuleRecord{"R3", "H2", ForwardingType::remote, "0.0.0.0", 9000, "localhost", 22, true, "", ""});
    auto view = showView();
    SidebarView& sidebar = *view->sidebarColumn();
    MainWindowModel& model = view->model();

    // Searches V1 alone, since "web copy" exists in V2 as well. A missing label is reported and
    // gives an empty record, so the test goes on without dereferencing the end.
    const auto hostLabelled = [&](const std::string& label) {
        const auto hosts = stored<HostRecord>();
        const auto found = std::find_if(hosts.begin(), hosts.end(),
                                        [&](const auto& h) { return h.vaultId == "V1" && h.label == label; });
        EXPECT_NE(found, hosts.end()) << label;
        return found == hosts.end() ? HostRecord{} : *found;
    };

    choose(sidebar, "web", QStringLiteral("Duplicate"));
    waitForWrite();
    const HostRecord copy = hostLabelled("web copy");
    EXPECT_EQ(copy.vaultId, "V1");
    EXPECT_EQ(copy.groupId, "G1");
    ASSERT_TRUE(copy.identityId);
    // The copy has an identity of its own with the same user name and password, so a later change
    // to one login leaves the other alone.
    EXPECT_NE(copy.identityId, "I1");
    const auto identities = stored<IdentityRecord>();
    const auto login = std::find_if(identities.begin(), identities.end(),
                                    [&](const auto& identity) { return identity.id == *copy.identityId; });
    ASSERT_NE(login, identities.end());
    EXPECT_EQ(login->username, "deploy");
    EXPECT_EQ(login->password, "secret");
    std::vector<std::tuple<ForwardingType, std::int64_t, bool>> copiedRules;
    for (const auto& rule : stored<ForwardingRuleRecord>()) {
        if (rule.hostId == copy.id) copiedRules.emplace_back(rule.type, rule.bindPort, rule.enabled);
    }
    // Sorted so that the order of the stored rows does not matter. The expected list has to follow
    // the order of the enum, local before dynamic.
    std::sort(copiedRules.begin(), copiedRules.end());
    EXPECT_EQ(copiedRules, (std::vector<std::tuple<ForwardingType, std::int64_t, bool>>{
                               {ForwardingType::local, 8080, true}, {ForwardingType::dynamic, 1080, false}}));
    // The copy's name is in edit, with the focus.
    EXPECT_EQ(model.editingHostID(), copy.id);
    ASSERT_NE(sidebar.hostRenameField(), nullptr);
    EXPECT_TRUE(sidebar.hostRenameField()->hasFocus());
    EXPECT_EQ(sidebar.hostRenameField()->text(), "web copy");
    // Ends the edit that the copy began, so that the next menu starts from a list without an open
    // field.
    QTest::keyClick(sidebar.hostRenameField(), Qt::Key_Escape);

    choose(sidebar, "web", QStringLiteral("Duplicate"));
    waitForWrite();
    QTest::keyClick(sidebar.hostRenameField(), Qt::Key_Escape);
    // Copying a copy counts on from its number: "web copy 2" gives "web copy 3" and not "web copy
    // 2 copy".
    choose(sidebar, "web copy 2", QStringLiteral("Duplicate"));
    waitForWrite();
    EXPECT_EQ(model.editHostText(), "web copy 3");
    QTest::keyClick(sidebar.hostRenameField(), Qt::Key_Escape);

    // A shared login stays shared; no login stays none.
    choose(sidebar, "db", QStringLiteral("Duplicate"));
    waitForWrite();
    // Two hosts used I2 before, so the copy points to the same identity and no new one is made.
    EXPECT_EQ(hostLabelled("db copy").identityId, "I2");
    QTest::keyClick(sidebar.hostRenameField(), Qt::Key_Escape);
    choose(sidebar, "bare", QStringLiteral("Duplicate"));
    waitForWrite();
    EXPECT_FALSE(hostLabelled("bare copy").identityId);
    // Two identities were inserted, and the three copies made from "web" and "web copy 2" added
    // one each. The copies of "db" and "bare" added none.
    EXPECT_EQ(stored<IdentityRecord>().size(), 5u) << "web's login was copied three times, no other";
    EXPECT_FALSE(model.notice());
}

// Makes the database refuse one kind of statement at a time and runs the matching edit on the
// model directly, without menus or questions.
TEST_F(SidebarEditsViewTest, AFailedWriteOfAnyKindShowsTheNoticeOnceAndReloads) {
    insert(sidebarVault("V1", "Work"));
    insert(sidebarVault("V2", "Home"));
    insert(sidebarGroup("G1", "V1", std::nullopt, "Servers"));
    insert(sidebarGroup("G2", "V1", "G1", "Web"));
    insert(sidebarHost("H1", "V1", "G1", "web"));

    struct Case {
        const char* what;
        const char* trigger;  // the statement it refuses
        std::function<void(MainWindowModel&)> act;
    };
    // Returns a copy of the group. The name has to exist in the model, because the search result
    // is dereferenced without a look at the end.
    const auto group = [](MainWindowModel& model, const std::string& name) {
        return *std::find_if(model.groups().begin(), model.groups().end(), [&](const auto& g) { return g.name == name; });
    };
    // Every action works on rows the model has loaded, so it must run after the window's first
    // reloads. The group to be deleted has a subgroup, so more than one row is to go, yet a single
    // notice may appear.
    const Case cases[] = {
        {"host rename", "BEFORE UPDATE ON host", [](MainWindowModel& model) {
             model.setEditHostText(QStringLiteral("web-2"));
             model.commitHostRename(model.hosts().front());
         }},
        {"group rename", "BEFORE UPDATE ON host_group", [&](MainWindowModel& model) {
             model.setEditGroupText(QStringLiteral("Back"));
             model.commitGroupRename(group(model, "Servers"));
         }},
        {"host move", "BEFORE UPDATE ON host", [](MainWindowModel& model) {
             model.moveHostTask(model.hosts().front(), {"V2|root", "Home  (root)", "V2", {}});
         }},
        {"group drop", "BEFORE UPDATE ON host_group", [](MainWindowModel& model) {
             model.performSidebarDrop({SidebarDragItem::Kind::group, "G2"}, SidebarDropTarget::vaultRoot("V2"));
         }},
        {"host delete", "BEFORE DELETE ON host", [](MainWindowModel& model) {
             model.setPendingHostDelete(model.hosts().front());
             model.deleteHostTask();
         }},
        {"group delete, its subgroup included", "BEFORE DELETE ON host_group", [&](MainWindowModel& model) {
             model.setPendingGroupDelete(group(model, "Servers"));
             model.deleteGroupTask();
         }},
        {"vault delete", "BEFORE DELETE ON vault", [](MainWindowModel& model) {
             model.setPendingVaultDelete(model.vaults().front());
             model.deleteVaultTask();
         }},
        {"duplicate", "BEFORE INSERT ON host", [](MainWindowModel& model) { model.duplicateHost(model.hosts().front()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // RAISE(ABORT) makes the statement fail with an error, which stands in for any failed
        // write. The trigger's name is the same in every case, so it has to be dropped before the
        // next one is created.
        executeSql(std::string("CREATE TRIGGER refuse ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // A window of its own, so that each notice is a change of its own.
        MainWindowView view(database(), environment());
        view.show();
        // The count runs on across the windows of all cases, so the target is taken from its
        // present value plus the two reconciles of a newly shown window.
        reloads = recording.reconciles + 2;
        ASSERT_TRUE(waitForReconciles(reloads));
        settle();
        // Attached after the window has settled, so that it counts only changes caused by the
        // action.
        QSignalSpy notices(&view.model(), &MainWindowModel::noticeChanged);
        c.act(view.model());
        // A failed write is followed by a reload as well, which puts the view back to what is
        // stored.
        waitForWrite();
        EXPECT_EQ(notices.count(), 1);
        EXPECT_EQ(view.model().notice(), "Couldn't save the change.");
        executeSql("DROP TRIGGER refuse");
    }
    // The triggers are gone but their effect must last: one host with its old label and vault
    // shows that rename, move, delete and duplicate all left nothing behind.
    const auto hosts = stored<HostRecord>();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].label, "web");
    EXPECT_EQ(hosts[0].vaultId, "V1");
    EXPECT_EQ(placesOf(stored<HostGroupRecord>()),
              (std::map<std::string, std::string>{{"Servers", "V1/-"}, {"Web", "V1/G1"}}));
    EXPECT_EQ(stored<VaultRecord>().size(), 2u);
}

}  // namespace
}  // namespace orrindel::test
