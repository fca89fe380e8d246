/*
 * Tests the main window's model without a view: loading its lists from a real database, the path
 * of a write followed by a reload, the status texts, the visibility of the workspace and the local
 * terminal. The fixture tests build the model over an unlocked vault and put rows in straight
 * through the database queue, so the model sees them only after a reload. A reload ends in a call
 * to the recording forwarding service, and the tests wait on that count, which keeps growing
 * through a test. The texts of the status bar are also checked as free functions, with no vault at
 * all.
 */
#include "MainWindowTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/terminal/TerminalController.hpp>

#include <tests/fixtures/FreePort.hpp>

#include <asio/use_awaitable.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>
#include <vector>

namespace orrindel::test {
namespace {

template <class R>
std::vector<std::string> idsOf(const std::vector<R>& records) {
    // The order of the records is kept, so comparing the result checks the order of a list as well
    // as its content.
    std::vector<std::string> ids;
    for (const R& record : records) ids.push_back(record.id);
    return ids;
}

class MainWindowModelTest : public MainWindowFixture {
protected:
    // Starts no read: the lists stay empty until the test calls startReload or windowShown.
    std::unique_ptr<MainWindowModel> makeModel() {
        return std::make_unique<MainWindowModel>(database(), environment());
    }

    // One row in each of the five tables.
    void fillStore() {
        // Rows go in after the rows they name: H1 and G1 name V1, and I1 names K1.
        insert(vaultRecord("V1"));
        insert(hostRecord("H1", "V1"));
        insert(groupRecord("G1", "V1", std::nullopt));
        insert(keyRecord("K1"));
        insert(identityRecord("I1", "K1"));
    }

    // Reloads and waits for the end of that reload.
    void reload(MainWindowModel& model) {
        // The count is taken before the reload starts, so that earlier reconciles are not mistaken
        // for its end: with 2 so far, the wait is for 3. This hides the fixture's reload, which
        // also settles afterwards.
        const int before = recording.reconciles;
        model.startReload();
        ASSERT_TRUE(waitForReconciles(before + 1));
    }

    static std::vector<std::size_t> sizes(const MainWindowModel& model) {
        // The order of this list is a contract with the index `emptied` in the failing-read test:
        // vaults 0, hosts 1, groups 2, identities 3, keys 4.
        return {model.vaults().size(), model.hosts().size(), model.groups().size(), model.identities().size(),
                model.keys().size()};
    }
};

TEST_F(MainWindowModelTest, FirstShowLoadsTheStoreInItsOrderAndHandsTheDatabaseOver) {
    // Neither identifiers nor names are in order: the store's own order counts.
    insert(vaultRecord("V2"));
    insert(vaultRecord("V1"));
    insert(vaultRecord("V3"));
    insert(hostRecord("H-b", "V1"));
    insert(hostRecord("H-a", "V2"));
    insert(groupRecord("G2", "V1", std::nullopt));
    // G1 names G2, so G2 goes in first; sorting by identifier would turn the two around.
    insert(groupRecord("G1", "V1", "G2"));
    insert(keyRecord("K2"));
    insert(keyRecord("K1"));
    insert(identityRecord("I2", std::nullopt));
    insert(identityRecord("I1", "K1"));

    auto model = makeModel();
    settle();
    EXPECT_TRUE(model->vaults().empty()) << "nothing is read before the window shows";
    EXPECT_EQ(recording.database(), nullptr);

    model->windowShown();
    model->windowShown();  // a second show starts nothing
    // The reload's reconcile and the hand-off's.
    ASSERT_TRUE(waitForReconciles(2));
    // Waiting for two reconciles would also succeed with three, so the loop runs once more before
    // the exact count is checked. A reload started by the second show would have its chance to
    // appear here.
    settle();
    EXPECT_EQ(recording.reconciles, 2);
    ASSERT_NE(recording.database(), nullptr);
    // The forwarding service gets the same queue that the window reads from, not a second one over
    // the same vault.
    EXPECT_EQ(recording.database()->dbQueue(), database().dbQueue());

    EXPECT_EQ(idsOf(model->vaults()), (std::vector<std::string>{"V2", "V1", "V3"}));
    EXPECT_EQ(idsOf(model->hosts()), (std::vector<std::string>{"H-b", "H-a"}));
    EXPECT_EQ(idsOf(model->groups()), (std::vector<std::string>{"G2", "G1"}));
    EXPECT_EQ(idsOf(model->identities()), (std::vector<std::string>{"I2", "I1"}));
    EXPECT_EQ(idsOf(model->keys()), (std::vector<std::string>{"K2", "K1"}));
}

TEST_F(MainWindowModelTest, AReadThatFailsEmptiesOnlyItsListAndTheReconcileStillRuns) {
    fillStore();
    auto model = makeModel();
    reload(*model);
    // Every list starts with one row, so a zero later on means that the list was emptied and not
    // that it was never filled.
    ASSERT_EQ(sizes(*model), (std::vector<std::size_t>{1, 1, 1, 1, 1}));

    // A row of each table that does not decode.
    struct Case {
        // Serves both as the trace label and as the table in the DELETE statement, so it has to be
        // the exact table name.
        const char* table;
        std::string badRow;
        std::size_t emptied;  // in the order of sizes()
    };
    // Each row carries one value that the column stores but the record type refuses, such as
    // 'chartreuse' for a color or the text 'first' for a sort order. The good row stays in the
    // table beside it.
    const Case cases[] = {
        {"vault",
         "INSERT INTO vault (id, name, color, sort_order, created_at, updated_at) "
         "VALUES ('BAD', 'x', 'chartreuse', 0, 't', 't')",
         0},
        {"host",
         "INSERT INTO host (id, vault_id, label, conn_type, address, port, tags, sort_order, created_at, updated_at) "
         "VALUES ('BAD', 'V1', 'x', 'ftp', 'a', 22, '[]', 0, 't', 't')",
         1},
        {"host_group",
         "INSERT INTO host_group (id, vault_id, name, sort_order, created_at, updated_at) "
         "VALUES ('BAD', 'V1', 'x', 'first', 't', 't')",
         2},
        {"identity",
         "INSERT INTO identity (id, label, username, auth_method, created_at, updated_at) "
         "VALUES ('BAD', 'x', 'u', 'fingerprint', 't', 't')",
         3},
        {"key",
         "INSERT INTO key (id, name, type, private_pem, public_line, passphrase_policy, created_at, updated_at) "
         "VALUES ('BAD', 'x', 'dsa', 'p', 'l', 'none', 't', 't')",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        executeSql(c.badRow);
        reload(*model);
        // For the host case `emptied` is 1, so the expected sizes are 1, 0, 1, 1, 1: one bad row
        // costs the whole list, the good H1 included, and the other four lists are untouched.
        std::vector<std::size_t> expected{1, 1, 1, 1, 1};
        expected[c.emptied] = 0;  // not the previous content
        EXPECT_EQ(sizes(*model), expected);
        // Without this the next case would have two failing tables. The next reload also shows
        // that the emptied list fills again.
        executeSql(std::string("DELETE FROM ") + c.table + " WHERE id = 'BAD'");
    }

    // All five reads fail in the same reload, which must still reach its reconcile.
    for (const Case& c : cases) executeSql(c.badRow);
    reload(*model);  // waits for its reconcile
    EXPECT_EQ(sizes(*model), (std::vector<std::size_t>{0, 0, 0, 0, 0}));
}

TEST_F(MainWindowModelTest, OverlappingReloadsEndWithTheLastReadOfEachKind) {
    insert(vaultRecord("V1"));
    auto model = makeModel();
    {
        // The gate lives in its own block so that its destructor releases the worker even when the
        // assertion below returns early.
        DatabaseGate gate(database());
        model->startReload();
        // The first read has to be queued before the write. If the write got ahead, both reads
        // would see V2 and the test could not tell which result was kept.
        settleFully();  // the first reload's vault read waits behind the gate
        // The fixture's insert would wait for the worker that this very thread is holding, so the
        // write is only queued here.
        database().dbQueue()->asyncWrite([](Connection& db) { insertRecord(db, vaultRecord("V2")); },
                                         [](std::exception_ptr) {});
        model->startReload();
        settleFully();  // the second one's waits behind the write
        gate.open();
        ASSERT_TRUE(waitForReconciles(2));
    }
    // The first read saw V1 alone and the second saw both, so a list of just V1 would mean that
    // the older result had won.
    EXPECT_EQ(idsOf(model->vaults()), (std::vector<std::string>{"V1", "V2"}));
}

// Both parameters are taken by value because the coroutine runs after the call has returned, when
// a reference to a temporary record would no longer be valid.
asio::awaitable<void> insertVault(VaultDatabase database, VaultRecord vault) {
    co_await database.repository<VaultRecord>().insert(std::move(vault), asio::use_awaitable);
}

TEST_F(MainWindowModelTest, EveryWriteReloadsAndOnlyAFailedOneLeavesTheNotice) {
    auto model = makeModel();
    reload(*model);

    model->writeThenReload(insertVault(database(), vaultRecord("V1")));
    // The counts are totals: reload made the first reconcile, this write's reload makes the second
    // and the refused write's the third.
    ASSERT_TRUE(waitForReconciles(2));
    EXPECT_EQ(idsOf(model->vaults()), (std::vector<std::string>{"V1"}));
    EXPECT_FALSE(model->notice());

    // The same identifier again: the store refuses it.
    model->writeThenReload(insertVault(database(), vaultRecord("V1")));
    ASSERT_TRUE(waitForReconciles(3));
    EXPECT_EQ(model->notice(), "Couldn't save the change.");
    EXPECT_EQ(idsOf(model->vaults()), (std::vector<std::string>{"V1"}));
}

TEST_F(MainWindowModelTest, TheCountsShowUntilATerminalTabIsActive) {
    auto model = makeModel();
    EXPECT_EQ(model->statusLeft().text, "0 hosts · 0 keys");
    EXPECT_EQ(model->statusLeft().dot, StatusLeftPart::Dot::none);

    fillStore();
    insert(hostRecord("H2", "V1"));
    reload(*model);
    // The nouns do not change with the number here, so a single key still reads "1 keys"; the
    // tunnel text does have a singular.
    EXPECT_EQ(model->statusLeft().text, "2 hosts · 1 keys");

    // An active tab id that names no tab.
    sessions.setActiveTabID(QUuid::createUuid());
    EXPECT_EQ(model->statusLeft().text, "2 hosts · 1 keys");
    EXPECT_EQ(model->statusLeft().dot, StatusLeftPart::Dot::none);
    sessions.setActiveTabID(std::nullopt);
}

TEST(StatusBarTextTest, FormatsTheCountdownTheTerminalAndTheTunnels) {
    // From 60 seconds up the text shows whole minutes rounded down, so 899 seconds give 14m and
    // 119 give 1m. Below 60 it shows seconds.
    const std::pair<std::optional<int>, QString> countdowns[] = {
        {std::nullopt, "Auto-lock off"}, {900, "Auto-lock in 15m"}, {899, "Auto-lock in 14m"},
        {119, "Auto-lock in 1m"},        {60, "Auto-lock in 1m"},   {59, "Auto-lock in 59s"},
        {0, "Auto-lock in 0s"},
    };
    for (const auto& [seconds, text] : countdowns) EXPECT_EQ(autoLockText(seconds), text);

    EXPECT_EQ(tunnelText(0), std::nullopt);
    EXPECT_EQ(tunnelText(1), "1 tunnel");
    EXPECT_EQ(tunnelText(2), "2 tunnels");

    // The title holds a placeholder and a tag to show that it is neither used as a format pattern
    // nor altered as markup. The counts 3 and 4 do not appear while a terminal is given.
    const StatusLeftPart connected = statusLeftPart(ActiveTerminal{"web %1 <b>", true}, 3, 4);
    EXPECT_EQ(connected.dot, StatusLeftPart::Dot::connected);
    EXPECT_EQ(connected.text, "Connected · web %1 <b>");
    const StatusLeftPart idle = statusLeftPart(ActiveTerminal{"db", false}, 3, 4);
    EXPECT_EQ(idle.dot, StatusLeftPart::Dot::idle);
    EXPECT_EQ(idle.text, "Disconnected · db");
    EXPECT_EQ(statusLeftPart(std::nullopt, 1, 1).text, "1 hosts · 1 keys");
}

TEST_F(MainWindowModelTest, TheWorkspaceShowsWhileAnyTabOrManagerIsOpenWhateverThePane) {
    auto model = makeModel();
    model->setPane(ContentPane::keys());
    EXPECT_FALSE(model->showsWorkspace());

    // Each entry opens one kind of content on its own, so each is shown to be enough by itself.
    const std::vector<std::function<void()>> openings{
        [&] {
            model->setSftpTabs({std::make_shared<SFTPTab>(std::make_shared<PaneModel>("left"),
                                                          std::make_shared<PaneModel>("right"))});
        },
        [&] { model->setOpenManagers({ContentPane::knownHosts()}); },
        [&] { model->setEditorTabs({std::make_shared<EditorTab>(nullptr, "/etc/hosts")}); },
    };
    for (std::size_t i = 0; i < openings.size(); ++i) {
        SCOPED_TRACE(i);
        openings[i]();
        EXPECT_TRUE(model->showsWorkspace());
        // All three lists are cleared whichever one was filled, so every round starts from a
        // hidden workspace.
        model->setSftpTabs({});
        model->setOpenManagers({});
        model->setEditorTabs({});
        EXPECT_FALSE(model->showsWorkspace());
    }
}

TEST_F(MainWindowModelTest, TheLocalTerminalCommandAppendsAnActiveTabThatTheStatusBarFollows) {
    // The user's own start-up files would only slow the shell down.
    ::setenv("SHELL", "/bin/sh", 1);
    auto model = makeModel();
    model->setPane(ContentPane::keys());
    // Nothing listens on this port, so the telnet tab exists and is active but is not connected,
    // which gives the idle dot.
    const std::uint16_t closedPort = fixtures::findFreeLoopbackPort();
    const auto first = sessions.open(QStringLiteral("first"), TerminalTab::TelnetSource{"127.0.0.1", closedPort});
    EXPECT_TRUE(model->showsWorkspace());
    EXPECT_EQ(model->statusLeft().text, "Disconnected · first");
    EXPECT_EQ(model->statusLeft().dot, StatusLeftPart::Dot::idle);

    QSignalSpy status(model.get(), &MainWindowModel::statusChanged);
    model->newLocalTerminal();
    ASSERT_EQ(sessions.tabs().size(), 2u);
    const auto local = sessions.tabs().back();
    EXPECT_EQ(local->title(), "Local");
    EXPECT_TRUE(std::holds_alternative<TerminalTab::LocalSource>(local->source()));
    EXPECT_EQ(sessions.activeTabID(), local->id());
    // The pane was set to keys above, so the command itself has moved it to the sessions.
    EXPECT_EQ(model->pane(), ContentPane::sessions());
    ASSERT_TRUE(local->controller().connected());
    EXPECT_EQ(model->statusLeft().text, "Connected · Local");
    EXPECT_EQ(model->statusLeft().dot, StatusLeftPart::Dot::connected);
    sessions.rename(local->id(), QStringLiteral("shell"));
    EXPECT_EQ(model->statusLeft().text, "Connected · shell");

    // The shell ends: the status bar hears of it.
    const auto heard = status.count();
    // A carriage return is what the Enter key sends to a terminal.
    const std::string exit = "exit\r";
    local->controller().send(ByteView(reinterpret_cast<const std::uint8_t*>(exit.data()), exit.size()));
    ASSERT_TRUE(test::spinUntil([&] { return !local->controller().connected(); }));
    EXPECT_GT(status.count(), heard);
    EXPECT_EQ(model->statusLeft().text, "Disconnected · shell");
    EXPECT_EQ(model->statusLeft().dot, StatusLeftPart::Dot::idle);

    // Closing the active tab makes the remaining one active; closing that one too brings back the
    // counts, still zero because nothing was loaded.
    sessions.close(local->id());
    EXPECT_EQ(model->statusLeft().text, "Disconnected · first");
    sessions.close(first->id());
    EXPECT_EQ(model->statusLeft().text, "0 hosts · 0 keys");
    EXPECT_FALSE(model->showsWorkspace());
}

TEST_F(MainWindowModelTest, CollapseSetsAreReadOnceWhenTheWindowIsBuilt) {
    preferences->setCollapsedVaults({"V1", "V2"});
    preferences->setCollapsedGroups({"G1"});
    auto model = makeModel();
    // This change comes after the model was built and must not show in it.
    preferences->setCollapsedVaults({"V3"});
    EXPECT_EQ(model->collapsedVaults(), (QSet<QString>{"V1", "V2"}));
    EXPECT_EQ(model->collapsedGroups(), (QSet<QString>{"G1"}));
}

}  // namespace
}  // namespace orrindel::test
