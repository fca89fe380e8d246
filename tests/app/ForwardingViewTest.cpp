/*
 * Checks the forwarding pane together with the functions that group rules by host and format their
 * text, using a service that starts no forwards and counts the times it is asked to reconcile.
 * Most pane tests put rows in the store, open the pane, act through its widgets or its model, and
 * then compare the store with what the pane shows. Writes finish later than the click that starts
 * them, so a test notes the reconcile or load count before acting and waits for it to rise.
 * Refused writes and rows deleted behind the pane's back cover the failure path, and the last test
 * repeats it inside the main window.
 */
#include "ForwardingViewTestSupport.hpp"

#include <app/forwarding/ForwardingRuleEditor.hpp>
#include <app/main-window/MainWindowStatusBar.hpp>
#include <app/main-window/PaneHost.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <random>

namespace orrindel::test {
namespace {

// What a scan of every host against every rule gives: the reference the
// index must match.
std::vector<ForwardingSection> scannedSections(const std::vector<HostRecord>& hosts,
                                               const std::vector<ForwardingRuleRecord>& rules) {
    // Sections hold indexes into the two lists, not ids. A host without rules gets no section, and
    // a rule whose host is not in the list matches nothing and drops out.
    std::vector<ForwardingSection> sections;
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        ForwardingSection section{h, {}};
        for (std::size_t r = 0; r < rules.size(); ++r) {
            if (rules[r].hostId == hosts[h].id) section.rules.push_back(r);
        }
        if (!section.rules.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

// Host A is at index 0 and owns the rule at index 1, giving {0, {1}}; C at index 2 owns rules 0
// and 3, and D at index 3 owns rule 4. B has no rules and "gone" is no host, so neither appears.
// The connection type plays no part: the local-shell host D still gets its section.
TEST(ForwardingSectionsTest, EveryHostWithRulesInStoreOrderWithItsRulesInStoreOrder) {
    const std::vector<HostRecord> hosts = {forwardingHost("A", "a"), forwardingHost("B", "b", ConnType::telnet),
                                           forwardingHost("C", "c"), forwardingHost("D", "d", ConnType::localshell)};
    const std::vector<ForwardingRuleRecord> rules = {
        forwardingRule("1", "C", ForwardingType::local, 1), forwardingRule("2", "A", ForwardingType::local, 2),
        forwardingRule("3", "gone", ForwardingType::local, 3), forwardingRule("4", "C", ForwardingType::dynamic, 4),
        forwardingRule("5", "D", ForwardingType::remote, 5)};
    EXPECT_EQ(forwardingSections(hosts, rules),
              (std::vector<ForwardingSection>{{0, {1}}, {2, {0, 3}}, {3, {4}}}));
    EXPECT_TRUE(forwardingSections(hosts, {}).empty());
    EXPECT_TRUE(forwardingSections({}, rules).empty());

    // Random stores agree with the scan.
    std::mt19937 random(7);
    // The seed is fixed, so a failing round fails again on the next run. Rules draw from 50 host
    // ids while 40 hosts exist, so a draw of 47 names H47, which no section may hold.
    for (int round = 0; round < 20; ++round) {
        std::vector<HostRecord> manyHosts;
        for (int h = 0; h < 40; ++h) manyHosts.push_back(forwardingHost("H" + std::to_string(h), "h"));
        std::vector<ForwardingRuleRecord> manyRules;
        for (int r = 0; r < 60; ++r) {
            // Some name no loaded host.
            const std::string host = "H" + std::to_string(random() % 50);
            manyRules.push_back(forwardingRule(std::to_string(r), host, ForwardingType::local, r));
        }
        EXPECT_EQ(forwardingSections(manyHosts, manyRules), scannedSections(manyHosts, manyRules));
    }
}

// Both tables compare whole strings, so arrows, spaces and units are part of what is checked.
TEST(ForwardingViewTextTest, EndpointsAndCounters) {
    struct EndpointCase {
        ForwardingRuleRecord rule;
        const char* text;
    };
    // The bind address is set afterwards, to show that the text takes it from the rule and does
    // not assume loopback.
    ForwardingRuleRecord elsewhere = forwardingRule("5", "H", ForwardingType::local, 22, "db", 5432);
    elsewhere.bindAddr = "0.0.0.0";
    // A missing address reads "?" and a missing port 0, while an empty address stays empty, as in
    // ":0". A dynamic rule shows no destination even when one is stored.
    const EndpointCase endpoints[] = {
        {forwardingRule("1", "H", ForwardingType::local, 8080, "10.0.0.5", 5432), "127.0.0.1:8080 → 10.0.0.5:5432"},
        {forwardingRule("2", "H", ForwardingType::remote, 9000), "127.0.0.1:9000 → ?:0"},
        {forwardingRule("3", "H", ForwardingType::remote, 9000, "web", std::nullopt), "127.0.0.1:9000 → web:0"},
        {forwardingRule("4", "H", ForwardingType::dynamic, 1080, "ignored", 1), "127.0.0.1:1080 (SOCKS)"},
        {elsewhere, "0.0.0.0:22 → db:5432"},
        {forwardingRule("6", "H", ForwardingType::local, 0, "", 0), "127.0.0.1:0 → :0"},
    };
    for (const EndpointCase& c : endpoints) EXPECT_EQ(forwardingEndpointText(c.rule), QString::fromUtf8(c.text));

    struct CounterCase {
        TunnelCounters counters;
        const char* text;
    };
    // The first number of each entry does not reach the text. Units step by 1024: 1023 stays in
    // bytes and 1024 becomes 1 KB. Kilobytes are whole, so 1536 (1.5 KB) reads 2 KB, while
    // gigabytes keep a decimal, so 1610612736 reads 1.5 GB. A negative count shows as 0, and a
    // single byte takes the singular.
    const CounterCase counters[] = {
        {{0, 0, 0}, "↑0 bytes ↓0 bytes"},
        {{1, 1023, 1024}, "↑1023 bytes ↓1 KB"},
        {{3, 1536, 5 * 1024 * 1024}, "↑2 KB ↓5 MB"},
        {{9, 3'221'225'472, 1'610'612'736}, "↑3 GB ↓1.5 GB"},
        {{0, -5, 1}, "↑0 bytes ↓1 byte"},
    };
    for (const CounterCase& c : counters) EXPECT_EQ(forwardingCounterText(c.counters), QString::fromUtf8(c.text));
}

class ForwardingViewTest : public ForwardingPaneFixture {};

// Two separate conditions are checked: the add button needs a readable SSH host, while the list
// replaces the empty text as soon as a rule exists. Telnet hosts with rules therefore give a list
// beside a disabled button.
TEST_F(ForwardingViewTest, EmptyStatesAndTheAddButtonFollowTheStore) {
    struct Case {
        const char* name;
        std::vector<HostRecord> hosts;
        std::vector<ForwardingRuleRecord> rules;
        bool unreadableHost;
        bool addEnabled;
        const char* help;
        std::optional<QString> emptyText;  // none: the list shows
        // Host ids in the order of the headers. They follow the hosts and not the rules: T comes
        // before L although L's rule was inserted first.
        std::vector<std::string> sections;
    };
    const Case cases[] = {
        {"nothing", {}, {}, false, false, "Add an SSH host first", ForwardingViewPane::noHostsText, {}},
        {"SSH hosts without rules",
         {forwardingHost("S", "ssh")},
         {},
         false,
         true,
         "Add a forwarding rule",
         ForwardingViewPane::noRulesText,
         {}},
        {"only telnet and local-shell hosts with rules",
         {forwardingHost("T", "telnet", ConnType::telnet), forwardingHost("L", "shell", ConnType::localshell)},
         {forwardingRule("1", "L", ForwardingType::local, 1, "x", 1),
          forwardingRule("2", "T", ForwardingType::dynamic, 2)},
         false,
         false,
         "Add an SSH host first",
         std::nullopt,
         {"T", "L"}},
        {"every rule's host unknown (the hosts unreadable)",
         {forwardingHost("S", "ssh")},
         {forwardingRule("1", "S", ForwardingType::dynamic, 1)},
         true,
         false,
         "Add an SSH host first",
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so each starts by emptying both tables.
        sql("DELETE FROM forwarding_rule");
        sql("DELETE FROM host");
        for (const HostRecord& host : c.hosts) insert(host);
        for (const ForwardingRuleRecord& rule : c.rules) insert(rule);
        // Writes a connection type that cannot be read back, so the host drops out of the load
        // while its rule stays. The list then shows with no section in it, and the button is off
        // because no SSH host was loaded.
        if (c.unreadableHost) sql("UPDATE host SET conn_type = 'carrier-pigeon'");
        auto pane = open();
        EXPECT_EQ(pane->addButton()->isEnabled(), c.addEnabled);
        EXPECT_TRUE(pane->addButton()->toolTip().contains(c.help)) << pane->addButton()->toolTip().toStdString();
        // isHidden tells whether this widget itself was hidden, whatever the state of its parents.
        EXPECT_EQ(pane->emptyState()->isHidden(), !c.emptyText.has_value());
        EXPECT_EQ(pane->list()->isHidden(), c.emptyText.has_value());
        if (c.emptyText) {
            EXPECT_EQ(pane->emptyState()->textLabel()->text(), *c.emptyText);
        }
        std::vector<std::string> shown;
        for (const ForwardingSectionHeader* header : pane->headers()) shown.push_back(header->hostID());
        EXPECT_EQ(shown, c.sections);
    }
}

TEST_F(ForwardingViewTest, RowsShowTheirRuleAndItsCountersOnlyWhenTheServiceHasSome) {
    // A label with tags and an ampersand, which must appear exactly as stored.
    HostRecord host = forwardingHost("S", "<b>web & db</b>");
    insert(host);
    insert(forwardingRule("R1", "S", ForwardingType::local, 8080, "10.0.0.5", 5432, true));
    insert(forwardingRule("R2", "S", ForwardingType::dynamic, 1080));
    auto pane = open();
    ASSERT_EQ(pane->headers().size(), 1u);
    const ForwardingSectionHeader* header = pane->headers()[0];
    EXPECT_EQ(header->label()->text(), "<b>web & db</b>");
    // Without the plain format, QLabel would detect the tags and render the name in bold.
    EXPECT_EQ(header->label()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(header->connectedShown());
    EXPECT_EQ(header->dotColor(), theme.palette().idleDot);

    ASSERT_EQ(pane->rows().size(), 2u);
    ForwardingRuleRow* local = pane->rows()[0];
    EXPECT_EQ(local->typeBadge()->text(), "LOCAL");
    EXPECT_EQ(local->endpointLabel()->text(), QString::fromUtf8("127.0.0.1:8080 → 10.0.0.5:5432"));
    EXPECT_TRUE(local->enabledSwitch()->isOn());
    EXPECT_TRUE(local->editButton()->toolTip().contains("Edit rule"));
    EXPECT_TRUE(local->deleteButton()->toolTip().contains("Delete rule"));
    EXPECT_EQ(pane->rows()[1]->typeBadge()->text(), "DYNAMIC");
    EXPECT_FALSE(pane->rows()[1]->enabledSwitch()->isOn());
    // The stand-in service runs nothing: no counters text.
    EXPECT_TRUE(local->countersLabel()->isHidden());
    // Counters of zero differ from no counters: zeros show as text, and nullopt hides the label
    // again.
    local->setCounters(TunnelCounters{0, 0, 0});
    EXPECT_FALSE(local->countersLabel()->isHidden());
    EXPECT_EQ(local->countersLabel()->text(), QString::fromUtf8("↑0 bytes ↓0 bytes"));
    local->setCounters(std::nullopt);
    EXPECT_TRUE(local->countersLabel()->isHidden());
}

// The telnet host is inserted first, so picking S1 shows that hosts of other types are passed over
// and not just that the first host is taken.
TEST_F(ForwardingViewTest, ANewRuleOpensOnTheFirstSSHHostSwitchedOffWithAFreshID) {
    insert(forwardingHost("T", "telnet", ConnType::telnet));
    insert(forwardingHost("S1", "first"));
    insert(forwardingHost("S2", "second"));
    auto pane = open();
    ASSERT_TRUE(pane->addButton()->isEnabled());
    QTest::mouseClick(pane->addButton(), Qt::LeftButton);
    const std::optional<ForwardingRuleRecord> rule = pane->model().editorRule();
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->hostId, "S1");
    EXPECT_EQ(rule->type, ForwardingType::local);
    EXPECT_EQ(rule->bindAddr, "127.0.0.1");
    // Port 0 means not yet chosen here, and the editor shows it as an empty field rather than as
    // "0".
    EXPECT_EQ(rule->bindPort, 0);
    EXPECT_FALSE(rule->destAddr);
    EXPECT_FALSE(rule->destPort);
    EXPECT_FALSE(rule->enabled);
    // The times stay empty in the draft; a stored rule has its creation time filled in by then.
    EXPECT_TRUE(rule->createdAt.empty() && rule->updatedAt.empty());
    // 36 characters is the length of a UUID in text form with its hyphens, and the next check
    // requires its letters to be upper case.
    EXPECT_EQ(rule->id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(rule->id), QString::fromStdString(rule->id).toUpper());

    ForwardingRuleEditor* editor = pane->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->bindPortField()->text(), "");
    EXPECT_FALSE(editor->enabledBox()->isChecked());
    EXPECT_EQ(editor->hostPicker()->count(), 2);  // the SSH hosts only

    // Escape closes it without a write; the next rule gets another id.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(pane->model().editorRule());
    pane->model().addRule();
    ASSERT_TRUE(pane->model().editorRule());
    // The first draft was copied out of the model, so its id can still be compared after its
    // editor has closed.
    EXPECT_NE(pane->model().editorRule()->id, rule->id);
    // Opening an editor twice has written nothing: a draft lives in the model until it is saved.
    EXPECT_TRUE(all<ForwardingRuleRecord>().empty());
}

TEST_F(ForwardingViewTest, SaveUpdatesAKnownIDInsertsAnUnknownOneAndDeleteLeavesATombstone) {
    insert(forwardingHost("S", "ssh"));
    insert(forwardingHost("T", "telnet", ConnType::telnet));
    insert(forwardingRule("R1", "S", ForwardingType::local, 8080, "db", 5432));
    insert(forwardingRule("R2", "T", ForwardingType::dynamic, 1080));
    auto pane = open();
    ASSERT_EQ(pane->rows().size(), 2u);
    // Kept to show that saving an edit updates the row in place; a delete followed by an insert
    // could give it a new creation time.
    const std::string createdAt = stored("R1")->createdAt;

    // Edit through the editor: the pencil opens it on the rule's own host.
    pane->row("R1")->editButton()->setFocus(Qt::TabFocusReason);
    // The pencil is pressed from the keyboard, so that the focus has a place to return to once the
    // save has reloaded the rows.
    QTest::keyClick(pane->row("R1")->editButton(), Qt::Key_Space);
    ForwardingRuleEditor* editor = pane->editor();
    ASSERT_NE(editor, nullptr);
    editor->bindPortField()->selectAll();
    QTest::keyClicks(editor->bindPortField(), "9000");
    // Both counts are taken before Return is pressed, or a quick save could raise them unseen and
    // the wait would never end.
    int reconciles = service.reconciles;
    int before = loads;
    QTest::keyClick(editor->bindPortField(), Qt::Key_Return);
    // The editor closes as soon as the save starts, without waiting for the write.
    EXPECT_FALSE(pane->model().editorRule());
    ASSERT_TRUE(waitFor([&] { return service.reconciles > reconciles; }));
    // The reload comes before the reconcile, so the load count has already risen when the wait
    // ends, and the rows below are the new ones.
    EXPECT_GT(loads, before);
    EXPECT_EQ(stored("R1")->bindPort, 9000);
    EXPECT_EQ(stored("R1")->createdAt, createdAt);
    EXPECT_EQ(all<ForwardingRuleRecord>().size(), 2u);
    EXPECT_EQ(pane->row("R1")->endpointLabel()->text(), QString::fromUtf8("127.0.0.1:9000 → db:5432"));
    // The keyboard is back on the same rule's pencil.
    EXPECT_EQ(pane->focusWidget(), pane->row("R1")->editButton());
    EXPECT_EQ(writeFailures, 0);

    // A rule of a host that is not an SSH host keeps its host in the editor.
    pane->model().edit(pane->row("R2")->rule());
    // The picker offers a new rule SSH hosts only. Rule R2 belongs to a telnet host, which must
    // stay selected, or saving an unrelated edit would move the rule to another host.
    ASSERT_NE(pane->editor(), nullptr);
    EXPECT_EQ(pane->editor()->form().hostID, "T");
    pane->editor()->reject();

    // An id the pane does not hold is inserted with that id.
    reconciles = service.reconciles;
    // Saved straight through the model, without an editor. The pane holds no rule "NEW", so the
    // save becomes an insert, and the stored row gains a creation time that the passed record did
    // not set.
    pane->model().save(forwardingRule("NEW", "S", ForwardingType::remote, 2222, "localhost", 22, true));
    ASSERT_TRUE(waitFor([&] { return service.reconciles > reconciles; }));
    ASSERT_TRUE(stored("NEW"));
    EXPECT_EQ(stored("NEW")->type, ForwardingType::remote);
    EXPECT_FALSE(stored("NEW")->createdAt.empty());
    ASSERT_NE(pane->row("NEW"), nullptr);

    // The trash button and the context menu delete alike, asking nothing.
    reconciles = service.reconciles;
    QTest::mouseClick(pane->row("R1")->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return service.reconciles > reconciles; }));
    EXPECT_FALSE(stored("R1"));
    EXPECT_EQ(pane->row("R1"), nullptr);
    reconciles = service.reconciles;
    // The caller owns the menu that contextMenu returns. It is used without being shown, and
    // triggering its action has the effect of a click.
    std::unique_ptr<QMenu> menu(pane->row("NEW")->contextMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("Edit…"));
    EXPECT_EQ(menu->actions()[1]->text(), "Delete");
    menu->actions()[1]->trigger();
    ASSERT_TRUE(waitFor([&] { return service.reconciles > reconciles; }));
    EXPECT_FALSE(stored("NEW"));
    // Only tombstones of rules are compared. The expected order is the order of deletion, as "NEW"
    // would come first if they were sorted by id.
    std::vector<std::string> tombstones;
    for (const TombstoneRecord& tombstone : all<TombstoneRecord>()) {
        if (tombstone.entity == "forwarding_rule") tombstones.push_back(tombstone.id);
    }
    EXPECT_EQ(tombstones, (std::vector<std::string>{"R1", "NEW"}));
    EXPECT_EQ(writeFailures, 0);

    // A double click and the menu's "Edit…" open the editor.
    QTest::mouseDClick(pane->row("R2"), Qt::LeftButton);
    ASSERT_TRUE(pane->model().editorRule());
    EXPECT_EQ(pane->model().editorRule()->id, "R2");
    pane->editor()->reject();
    EXPECT_FALSE(pane->model().editorRule());
    // The temporary owner lives until the end of the statement, so the action runs before its menu
    // is deleted.
    std::unique_ptr<QMenu>(pane->row("R2")->contextMenu())->actions()[0]->trigger();
    ASSERT_TRUE(pane->model().editorRule());
    EXPECT_EQ(pane->model().editorRule()->id, "R2");
}

// The switch shows the stored state and not the click, so it may not move before the write has
// gone through.
TEST_F(ForwardingViewTest, TheSwitchMovesOnlyOnceTheServiceHasStoredIt) {
    insert(forwardingHost("S", "ssh"));
    insert(forwardingRule("R1", "S", ForwardingType::dynamic, 1080));
    insert(forwardingRule("R2", "S", ForwardingType::dynamic, 1081));
    auto pane = open();
    MiniSwitch* toggle = pane->row("R1")->enabledSwitch();
    toggle->setFocus(Qt::TabFocusReason);
    const int reconciles = service.reconciles;
    {
        // The gate holds the database back until the block ends, which leaves time to look at the
        // pane while the write is pending. Without it the write could finish before the checks
        // run.
        DatabaseGate gate(database);
        QTest::keyClick(toggle, Qt::Key_Space);
        settleFully();
        EXPECT_FALSE(toggle->isOn());
        EXPECT_FALSE(pane->model().rules()[0].enabled);
    }
    // Leaving the block has released the gate, so the write can now finish and the switch follows.
    ASSERT_TRUE(waitFor([&] { return toggle->isOn(); }));
    EXPECT_TRUE(pane->model().rules()[0].enabled);
    EXPECT_TRUE(stored("R1")->enabled);
    EXPECT_GT(service.reconciles, reconciles);
    // Patched in place: the same row, the keyboard still on its switch.
    EXPECT_EQ(pane->row("R1")->enabledSwitch(), toggle);
    EXPECT_EQ(QApplication::focusWidget(), toggle);
    EXPECT_EQ(writeFailures, 0);

    // The row deleted meanwhile: the write fails, the pane reloads and the
    // notice shows.
    sql("DELETE FROM forwarding_rule WHERE id = 'R2'");
    // The store no longer has R2, but the pane still shows its row, so the click below goes to a
    // rule that cannot be updated.
    const int before = loads;
    QTest::mouseClick(pane->row("R2")->enabledSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitForLoad(before));
    EXPECT_EQ(writeFailures, 1);
    // The reload has removed the stale row, while R1 keeps the state stored earlier.
    EXPECT_EQ(pane->row("R2"), nullptr);
    ASSERT_EQ(pane->rows().size(), 1u);
    EXPECT_TRUE(pane->rows()[0]->enabledSwitch()->isOn());
}

TEST_F(ForwardingViewTest, AFailedSaveOrDeleteClosesTheEditorShowsTheNoticeOnceReloadsAndReconciles) {
    insert(forwardingHost("S", "ssh"));
    insert(forwardingRule("R1", "S", ForwardingType::local, 8080, "db", 5432));
    auto pane = open();
    // Called once R1 is stored and loaded, because writes to rules are refused from here on.
    refuseRuleWrites();

    pane->model().edit(pane->rows()[0]->rule());
    ForwardingRuleEditor* editor = pane->editor();
    ASSERT_NE(editor, nullptr);
    editor->bindPortField()->selectAll();
    QTest::keyClicks(editor->bindPortField(), "9000");
    // Makes sure the new port really reached the form. Otherwise the 8080 found below could come
    // from an unchanged edit and not from the refused write.
    ASSERT_EQ(editor->form().bindPort, "9000");
    int reconciles = service.reconciles;
    int before = loads;
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(pane->model().editorRule());
    ASSERT_TRUE(waitFor([&] { return service.reconciles > reconciles; }));
    // A failed save reloads too, which brings the row back to what the store holds.
    EXPECT_GT(loads, before);
    // The count is exact, not a minimum: one refused write gives one notice. It goes on to 2 and 3
    // below, one for each further refusal.
    EXPECT_EQ(writeFailures, 1);
    EXPECT_EQ(stored("R1")->bindPort, 8080);
    EXPECT_EQ(pane->row("R1")->rule().bindPort, 8080);

    // A new rule refused alike.
    reconciles = service.reconciles;
    pane->model().save(forwardingRule("NEW", "S", ForwardingType::dynamic, 1080));
    ASSERT_TRUE(waitFor([&] { return service.reconciles > reconciles; }));
    EXPECT_EQ(writeFailures, 2);
    EXPECT_FALSE(stored("NEW"));
    EXPECT_EQ(pane->row("NEW"), nullptr);

    reconciles = service.reconciles;
    QTest::mouseClick(pane->row("R1")->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return service.reconciles > reconciles; }));
    EXPECT_EQ(writeFailures, 3);
    EXPECT_TRUE(stored("R1"));
    EXPECT_NE(pane->row("R1"), nullptr);
}

TEST_F(ForwardingViewTest, CountersArePolledOnlyWhileThePaneIsOnScreen) {
    insert(forwardingHost("S", "ssh"));
    // Built but not yet shown, so that the zero below proves polling does not start with
    // construction.
    auto pane = makePane();
    pane->model().setPollInterval(std::chrono::milliseconds(10));
    EXPECT_EQ(counterAnswers, 0);
    showActive(*pane);
    // Three answers show that the poll repeats; a single request at show time would give one.
    ASSERT_TRUE(waitFor([&] { return counterAnswers >= 3; }));

    pane->hide();
    // An answer already on its way may still arrive after hiding, so it is let in before the count
    // is taken.
    settleFully();
    const int answered = counterAnswers;
    // At 10 ms apart, a loop still running would have had time for about 15 more answers.
    QTest::qWait(150);
    EXPECT_EQ(counterAnswers, answered);

    // Shown again: a new load and a new loop, one loop only.
    const int loaded = loads;
    pane->show();
    ASSERT_TRUE(waitFor([&] { return counterAnswers >= answered + 3 && loads > loaded; }));
    // The interval is lengthened so that the number of running loops can be told from the number
    // of answers.
    pane->model().setPollInterval(std::chrono::milliseconds(100));
    settleFully();
    // A wait begun under the old 10 ms interval runs out here, so its answer is not counted
    // against the slower rate.
    QTest::qWait(20);
    const int base = counterAnswers;
    // If the first answer comes after 30 ms, the others follow at 130 and 230 ms, which makes
    // three.
    QTest::qWait(250);
    // One loop answers at most three times in 250 ms at 100 ms apart; two
    // loops would answer about twice as often.
    EXPECT_LE(counterAnswers - base, 3);
}

// A save once begun must not depend on the pane: the user may close it before the database has
// answered.
TEST_F(ForwardingViewTest, ClosingThePaneDuringASaveStillWritesAndReconciles) {
    insert(forwardingHost("S", "ssh"));
    auto pane = open();
    const int reconciles = service.reconciles;
    {
        DatabaseGate gate(database);
        pane->model().save(forwardingRule("NEW", "S", ForwardingType::dynamic, 1080, std::nullopt, std::nullopt, true));
        // Lets the save get under way while the gate blocks its write. The pane is then destroyed
        // with the write pending, and the second settling runs the events left over from it.
        settleFully();
        pane.reset();
        settleFully();
    }
    // The fixture's service outlives the pane, so its count still tells when the save has gone
    // through.
    ASSERT_TRUE(waitFor([&] { return service.reconciles > reconciles; }));
    ASSERT_TRUE(stored("NEW"));
    EXPECT_TRUE(stored("NEW")->enabled);
    EXPECT_EQ(writeFailures, 0);
}

TEST_F(ForwardingViewTest, TheKeyboardReachesEveryControlInReadingOrderAndKeepsTheFocusThroughADelete) {
    insert(forwardingHost("S", "ssh"));
    insert(forwardingRule("R1", "S", ForwardingType::dynamic, 1080));
    insert(forwardingRule("R2", "S", ForwardingType::dynamic, 1081));
    auto pane = open();
    pane->addButton()->setFocus(Qt::TabFocusReason);
    // Reading order is row by row, and within a row the switch, the pencil and then the trash
    // button. For two rules that makes six stops after the add button.
    std::vector<QWidget*> expected;
    for (ForwardingRuleRow* row : pane->rows()) {
        expected.push_back(row->enabledSwitch());
        expected.push_back(row->editButton());
        expected.push_back(row->deleteButton());
    }
    for (QWidget* next : expected) {
        // The key goes to whichever widget has the focus at that moment, so a control that is
        // skipped or visited twice shows up as a mismatch at that step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }

    // The first rule's delete button pressed from the keyboard: the focus
    // lands on the delete button of the rule now in its place.
    pane->row("R1")->deleteButton()->setFocus(Qt::TabFocusReason);
    const int before = loads;
    QTest::keyClick(pane->row("R1")->deleteButton(), Qt::Key_Space);
    ASSERT_TRUE(waitForLoad(before));
    ASSERT_EQ(pane->rows().size(), 1u);
    // The deleted row took its focused button with it, so the pane has to place the focus itself.
    // R2 has moved up into the first position and receives it on the same kind of button, which
    // lets the user go on deleting.
    EXPECT_EQ(QApplication::focusWidget(), pane->row("R2")->deleteButton());

    // The last one goes: the add button takes it.
    const int again = loads;
    QTest::keyClick(pane->row("R2")->deleteButton(), Qt::Key_Space);
    ASSERT_TRUE(waitForLoad(again));
    EXPECT_TRUE(pane->rows().empty());
    // With no row left there is no delete button to move to, and without this rule the keyboard
    // would be left with no place in the pane.
    EXPECT_EQ(QApplication::focusWidget(), pane->addButton());
}

class ForwardingPaneWindowTest : public MainWindowFixture {};

// The sidebar's pane opens in the window's pane host; a refused write
// shows the window's notice.
TEST_F(ForwardingPaneWindowTest, ThePaneOpensInTheWindowAndAFailedWriteShowsTheNotice) {
    // The fixture's window is shown after the rows are in, so the pane finds them on its first
    // load.
    insert(VaultRecord{"V", "Vault", VaultColor::teal, 0, "", ""});
    insert(forwardingHost("S", "ssh"));
    insert(forwardingRule("R1", "S", ForwardingType::dynamic, 1080));
    auto view = showWindow(QSize(1000, 600));
    view->model().openManagerPane(ContentPane::forwarding());
    // The cast gives null when the host shows a pane of another type, which the next check
    // catches. The pointer is borrowed from the window and must not be deleted here.
    auto* pane = qobject_cast<ForwardingViewPane*>(view->paneHost()->paneView());
    ASSERT_NE(pane, nullptr);
    // The pane loads after it opens, so its row is awaited before it is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->rows().size() == 1; }, 10000));

    // The trigger aborts deletes on the rule table inside SQLite, so the delete fails in the
    // database itself, after the pane has sent it.
    executeSql("CREATE TRIGGER refuse BEFORE DELETE ON forwarding_rule BEGIN SELECT RAISE(ABORT, 'no'); END");
    const int reconciles = recording.reconciles;
    QTest::mouseClick(pane->rows()[0]->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording.reconciles > reconciles; }, 10000));
    // The notice is checked in the model and again in the status bar, which shows that the failure
    // passes from the pane through the window's model to the visible text.
    EXPECT_EQ(view->model().notice(), MainWindowModel::writeFailedNotice);
    EXPECT_EQ(view->statusBar()->noticeText()->text(), "Couldn't save the change.");
    // The refused delete leaves the rule in the store, so its row is still there after the pane
    // has reconciled.
    EXPECT_EQ(pane->rows().size(), 1u);
}

}  // namespace
}  // namespace orrindel::test
