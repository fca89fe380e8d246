/*
 * Drives the host editor with key presses on shown widgets and checks three places: the widgets,
 * the model behind them and the rows in the database. Each test inserts its records first, because
 * the lists handed to a sheet are read from the database just before it opens. The sheet is then
 * opened and allowed to reload, after which methods, keys, logins, jump hosts and rules are picked
 * from the keyboard. Edits stay in the sheet's model until the host is saved, which a counter
 * shared by the sheets of one test records. The last test checks no behaviour beyond drawing and
 * writes images of the sheets instead.
 */
#include "KeySheetTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/forwarding/ForwardingRuleEditor.hpp>
#include <app/hosts-keys/GenerateKeySheet.hpp>
#include <app/hosts-keys/HostEditorView.hpp>
#include <app/hosts-keys/KeyFormSheet.hpp>
#include <app/ui/ManagerPaneParts.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <tests/SSHEngine/keys/KeygenKeys.hpp>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {
namespace {

using Id = std::optional<std::string>;

// Reads the items in display order, so comparing the result with a list checks order, wording and
// count in one step.
QStringList entries(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The host editor's login, jump-host and rule sections on a real vault on
// disk; keys made from the login go through the real key sheets.
class HostEditorSectionsTest : public KeySheetFixture {
protected:
    // The base set-up has to come first, since the inserts write to the database it prepares. Two
    // vaults exist so that tests can place hosts in different ones.
    void SetUp() override {
        KeySheetFixture::SetUp();
        insert(vaultRecord("V1"));
        insert(vaultRecord("V2"));
    }

    HostRecord host(std::string id, std::string vault, ConnType kind = ConnType::ssh) {
        HostRecord record = hostRecord(id, std::move(vault));
        record.label = id;
        record.address = "10.0.0." + std::to_string(id.size());
        record.connType = kind;
        return record;
    }

    // Takes a snapshot of what is stored at the time of the call, so records must be inserted
    // beforehand. With an id the matching host becomes the one being edited; without one the sheet
    // is for a new host and V1 is the preferred vault. An id that matches no host leaves both
    // unset.
    HostEditorInputs inputs(Id existing = std::nullopt) {
        HostEditorInputs in{all<VaultRecord>(), all<HostRecord>(), all<IdentityRecord>(), all<KeyRecord>(),
                            std::nullopt,       std::nullopt,      std::nullopt};
        if (existing) {
            for (const HostRecord& h : in.hosts) {
                if (h.id == *existing) in.existing = h;
            }
        } else {
            in.preferredVaultID = "V1";
        }
        return in;
    }

    // Returns a shown, active sheet only after its model has reloaded its lists, so that callers
    // act on the reloaded pickers. The save callback raises the saved counter, which saveHost
    // relies on. The caller owns the sheet, and several may be open at once.
    std::unique_ptr<HostEditorView> open(HostEditorInputs in) {
        auto sheet =
            std::make_unique<HostEditorView>(database, std::move(in), [this] { ++saved; }, theme, nullptr, services());
        bool reloaded = false;
        QObject::connect(&sheet->model(), &HostEditorModel::listsReloaded, [&] { reloaded = true; });
        showActive(*sheet);
        EXPECT_TRUE(waitFor([&] { return reloaded; }));
        settle();
        return sheet;
    }

    // Works the button by keyboard, so it must be visible and able to take focus. A failed ASSERT
    // here leaves only this helper; the calling test runs on.
    static void press(QWidget* button) {
        ASSERT_TRUE(button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        settle();
    }

    // Steps one segment at a time from wherever the picker stands, so it works in both directions
    // and does nothing when the segment is already current. The index must name an existing
    // segment, or the loops would not reach it.
    static void chooseMethod(HostEditorView& sheet, int index) {
        sheet.methodPicker()->setFocus();
        while (sheet.methodPicker()->currentIndex() < index) QTest::keyClick(sheet.methodPicker(), Qt::Key_Right);
        while (sheet.methodPicker()->currentIndex() > index) QTest::keyClick(sheet.methodPicker(), Qt::Key_Left);
        settle();
    }

    // Moves one entry per key press, so the entries passed on the way are selected too. The index
    // must exist in the list.
    static void choose(QComboBox* picker, int index) {
        picker->setFocus();
        // An index of -1 means nothing is selected. Home selects the first entry, which gives the
        // arrow keys a defined starting point.
        if (picker->currentIndex() < 0) QTest::keyClick(picker, Qt::Key_Home);
        while (picker->currentIndex() < index) QTest::keyClick(picker, Qt::Key_Down);
        while (picker->currentIndex() > index) QTest::keyClick(picker, Qt::Key_Up);
    }

    // Saves with Return in the label field rather than a click, and waits for the callback instead
    // of assuming the save ends at once. The sheet must be valid, since a disabled primary button
    // fails the helper before the key is sent.
    void saveHost(HostEditorView& sheet) {
        // The counter is compared with its earlier value because one test may save several sheets:
        // the second save takes it from 1 to 2.
        const int before = saved;
        ASSERT_TRUE(sheet.primaryButton()->isEnabled());
        QTest::keyClick(sheet.labelField(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return saved == before + 1; }));
        settle();
    }

    // Reads one record straight from the database, past the sheet and its model. A missing record
    // is reported as a failure with its id, and a default record is returned so that the caller's
    // comparison can still run.
    template <class R>
    R queueRead(const std::string& id) {
        std::optional<R> found = database.dbQueue()->read([&](Connection& db) { return fetchRecord<R>(db, {id}); });
        EXPECT_TRUE(found) << id;
        return found.value_or(R{});
    }

    // Counts completed saves over all sheets opened by one test; gtest builds a new fixture object
    // for each test, so it starts at zero.
    int saved = 0;
};

// Label and address are filled in before the methods are tried, so the method alone decides
// whether saving is allowed.
TEST_F(HostEditorSectionsTest, EachMethodShowsItsOwnRowsAndKeyWithoutKeysCannotSave) {
    auto sheet = open(inputs());
    sheet->labelField()->setText("web");
    sheet->model().setLabel("web");
    sheet->model().setAddress("10.0.0.5");
    EXPECT_EQ(sheet->methodPicker()->segmentText(0), "Password");
    EXPECT_EQ(sheet->methodPicker()->segmentText(1), "Key");
    EXPECT_EQ(sheet->methodPicker()->segmentText(2), "Ask each time");
    EXPECT_EQ(sheet->usernameField()->placeholderText(), "root");
    EXPECT_EQ(sheet->passwordField()->input()->placeholderText(), "password");
    EXPECT_FALSE(sheet->passwordField()->revealed());
    EXPECT_FALSE(sheet->reuseLoginButton()->isVisible()) << "no saved logins, no link to them";

    // The flags are the expected visibility of the rows and the state of the save button. For
    // segment 1 that means username and key rows shown, password row and note hidden, and saving
    // blocked because no key exists to choose.
    struct Case {
        int segment;
        AuthMethod method;
        bool username, password, key, note, canSave;
    };
    // A new host starts on the password method, so the order 1, 2, 0 makes each case a real change
    // and ends by showing that the password row comes back after being hidden.
    const Case cases[] = {
        {1, AuthMethod::key, true, false, true, false, false},
        {2, AuthMethod::prompt, false, false, false, true, true},
        {0, AuthMethod::password, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        chooseMethod(*sheet, c.segment);
        EXPECT_EQ(sheet->model().fields().method, c.method);
        EXPECT_EQ(sheet->usernameRow()->isVisible(), c.username);
        EXPECT_EQ(sheet->passwordRow()->isVisible(), c.password);
        EXPECT_EQ(sheet->keyPickerRow()->isVisible(), c.key);
        EXPECT_EQ(sheet->promptNote()->isVisible(), c.note);
        EXPECT_EQ(sheet->primaryButton()->isEnabled(), c.canSave);
    }
    EXPECT_EQ(sheet->promptNote()->text(), "You'll be asked for a username and credentials each time you connect.");
    // Back to the key method with an empty key list: the note takes the picker's place and no key
    // id is set.
    chooseMethod(*sheet, 1);
    EXPECT_TRUE(sheet->noKeysNote()->isVisible());
    EXPECT_EQ(sheet->noKeysNote()->text(), "No keys yet \u2014 generate or import one above.");
    EXPECT_FALSE(sheet->keyPicker()->isVisible());
    EXPECT_EQ(sheet->model().fields().authKeyID, std::nullopt);
}

// Switching between the two kinds of login must not clear either side. The test fills in the
// inline side, switches to a saved login, picks one and switches back.
TEST_F(HostEditorSectionsTest, TheInlineValuesSurviveATripToTheSavedLoginAndChooseMeansNoLogin) {
    insert(keyRecord("K1"));
    KeyRecord second = keyRecord("K2");
    second.name = "laptop";
    insert(second);
    IdentityRecord ops = identityRecord("L1", std::nullopt);
    ops.label = "ops";
    ops.username = "deploy";
    insert(ops);
    auto sheet = open(inputs());
    sheet->usernameField()->setFocus();
    QTest::keyClicks(sheet->usernameField(), "ana");
    chooseMethod(*sheet, 1);
    // K1 is entry 0 and K2 entry 1, so picking 1 shows that the choice is really carried over and
    // is not just the first key.
    choose(sheet->keyPicker(), 1);
    EXPECT_EQ(sheet->model().fields().authKeyID, Id("K2"));
    // A copy, so it still holds the inline values after the model has changed.
    const HostEditorFields before = sheet->model().fields();

    press(sheet->reuseLoginButton());
    EXPECT_EQ(sheet->model().fields().authMode, AuthMode::saved);
    EXPECT_FALSE(sheet->inlineLogin()->isVisible());
    EXPECT_TRUE(sheet->savedLogin()->isVisible());
    // The pressed button belongs to the face that has just been hidden and cannot keep the focus,
    // so it must move to the button that leads back.
    EXPECT_EQ(QApplication::focusWidget(), sheet->inlineLoginButton()) << "the focus stays in the section";
    EXPECT_EQ(entries(sheet->savedLoginPicker()), (QStringList{"Choose\u2026", "ops \u00b7 deploy"}));
    EXPECT_EQ(sheet->savedLoginPicker()->currentIndex(), 0);
    EXPECT_TRUE(sheet->primaryButton()->isEnabled() || sheet->model().fields().label.empty());
    choose(sheet->savedLoginPicker(), 1);
    EXPECT_EQ(sheet->model().fields().identityID, Id("L1"));
    choose(sheet->savedLoginPicker(), 0);
    EXPECT_EQ(sheet->model().fields().identityID, std::nullopt) << "\"Choose\u2026\" stands for no login";
    // L1 is picked again after being cleared, so that the return to the inline login has a saved
    // choice to preserve.
    choose(sheet->savedLoginPicker(), 1);

    press(sheet->inlineLoginButton());
    const HostEditorFields& after = sheet->model().fields();
    EXPECT_EQ(after.authMode, AuthMode::inlineLogin);
    EXPECT_EQ(after.username, "ana");
    EXPECT_EQ(after.method, before.method);
    EXPECT_EQ(after.authKeyID, Id("K2"));
    EXPECT_EQ(after.identityID, Id("L1")) << "the saved choice is kept too";
    EXPECT_EQ(sheet->usernameField()->text(), "ana");
    EXPECT_EQ(sheet->keyPicker()->currentText(), "laptop");
    EXPECT_EQ(sheet->methodPicker()->currentIndex(), 1);

    // With no saved logins at all the saved face offers only "Choose…".
    auto bare = std::make_unique<HostEditorView>(database, HostEditorInputs{all<VaultRecord>(), {}, {}, {}, {}, "V1", {}},
                                                 [] {}, theme);
    // The mode is set through the model because this sheet is never shown and gets no key presses;
    // the picker must follow the model all the same.
    bare->model().setAuthMode(AuthMode::saved);
    EXPECT_EQ(entries(bare->savedLoginPicker()), QStringList{"Choose\u2026"});
    // Inside a window that was never shown isVisible is false for every child, so the button's own
    // hidden state is checked instead.
    EXPECT_FALSE(bare->inlineLoginButton()->isHidden());
}

// "Generate…" runs the real generator; "Import…" stores a key ssh-keygen
// made. Either way the new key is listed first, chosen and made the
// method, whatever the method was.
TEST_F(HostEditorSectionsTest, AKeyGeneratedOrImportedFromTheFormIsListedFirstChosenAndMadeTheMethod) {
    insert(keyRecord("K1"));
    auto sheet = open(inputs());
    ASSERT_EQ(sheet->model().fields().method, AuthMethod::password);

    chooseMethod(*sheet, 1);
    press(sheet->generateKeyButton());
    GenerateKeySheet* generate = sheet->generateKeySheet();
    ASSERT_NE(generate, nullptr);
    EXPECT_EQ(generate->parentWidget(), sheet.get());
    EXPECT_EQ(generate->windowModality(), Qt::WindowModal);
    QTest::keyClicks(generate->nameField(), "made here");
    QTest::keyClick(generate->nameField(), Qt::Key_Return);
    // The generator stores its key and the form takes it up before the sheet is closed, so the
    // wait is on the model's list growing from one key to two.
    ASSERT_TRUE(waitFor([&] { return sheet->model().fields().keys.size() == 2; }));
    // New keys go to the front of the list, so the first entry is the generated one. The id is
    // copied, as the later import puts another key in front.
    const std::string made = sheet->model().fields().keys.front().id;
    EXPECT_EQ(sheet->model().fields().authKeyID, Id(made));
    EXPECT_EQ(sheet->model().fields().method, AuthMethod::key);
    EXPECT_EQ(sheet->keyPicker()->currentIndex(), 0);
    EXPECT_EQ(sheet->keyPicker()->currentText(), "made here");
    EXPECT_EQ(all<KeyRecord>().size(), 2u);
    // The generator stays open after making the key and closes only through this button, whereas
    // the import sheet below closes itself after a successful save.
    press(generate->doneButton());
    EXPECT_TRUE(waitFor([&] { return sheet->generateKeySheet() == nullptr; }));


    press(sheet->importKeyButton());
    KeyFormSheet* import = sheet->importKeySheet();
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->parentWidget(), sheet.get());
    EXPECT_EQ(import->labelField()->text(), "");
    EXPECT_EQ(import->pemField()->text(), "");
    QTest::keyClicks(import->labelField(), "from keygen");
    // Pasted, as a user brings a key file's text.
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(keygenKey({"ed25519-plain", {"-t", "ed25519"}, false}).text));
    import->pemField()->setFocus();
    QTest::keyClick(import->pemField(), Qt::Key_V, Qt::ControlModifier);
    press(import->saveButton());
    // Work the save has put on the key queue is run here by hand; without this step the wait below
    // could time out with work still pending.
    keyQueue->runAll();
    ASSERT_TRUE(waitFor([&] { return sheet->model().fields().keys.size() == 3; }))
        << import->errorText().toStdString() << import->busy() << keyQueue->pending();
    EXPECT_TRUE(waitFor([&] { return sheet->importKeySheet() == nullptr; }));
    const KeyRecord& imported = sheet->model().fields().keys.front();
    EXPECT_EQ(imported.name, "from keygen");
    EXPECT_EQ(sheet->model().fields().authKeyID, Id(imported.id));
    EXPECT_EQ(sheet->keyPicker()->currentText(), "from keygen");
    // The newest key comes first: the import, then the generated key, then K1, whose name is
    // "deploy key".
    EXPECT_EQ(entries(sheet->keyPicker()), (QStringList{"from keygen", "made here", "deploy key"}));
    EXPECT_EQ(all<KeyRecord>().size(), 3u);

    // Saved, the host's own login names the new key.
    sheet->model().setLabel("web");
    sheet->model().setAddress("10.0.0.5");
    saveHost(*sheet);
    const std::vector<IdentityRecord> logins = all<IdentityRecord>();
    // No login was inserted by this test, so the single one found was written by saving the host
    // and holds its inline login.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins.front().keyId, Id(imported.id));
    EXPECT_EQ(logins.front().authMethod, AuthMethod::key);
}


// Five hosts cover the cases: the edited one, a telnet host, a local shell and one other SSH host
// in each vault. A in V2 has to be offered for a host in V1.
TEST_F(HostEditorSectionsTest, TheJumpHostIsNoneOrAnotherSshHostOfAnyVault) {
    insert(host("EDITED", "V1"));
    insert(host("T", "V1", ConnType::telnet));
    insert(host("B", "V1"));
    insert(host("L", "V2", ConnType::localshell));
    insert(host("A", "V2"));
    struct Case {
        const char* name;
        Id existing;
        QStringList options;
    };
    // The two lists differ only by EDITED, which is left out when it is the host being edited. B
    // stands before A, so the entries are not sorted by label.
    const Case cases[] = {
        {"editing: itself, telnet and local shells left out", "EDITED",
         {"None (connect directly)", "B \u00b7 10.0.0.1", "A \u00b7 10.0.0.1"}},
        {"a new host: every SSH host", std::nullopt,
         {"None (connect directly)", "EDITED \u00b7 10.0.0.6", "B \u00b7 10.0.0.1", "A \u00b7 10.0.0.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = open(inputs(c.existing));
        EXPECT_EQ(entries(sheet->jumpHostPicker()), c.options);
        EXPECT_EQ(sheet->jumpHostPicker()->currentIndex(), 0);
        EXPECT_FALSE(sheet->noJumpHostNote()->isVisible());
        choose(sheet->jumpHostPicker(), 1);
        // Entry 0 is "None", so entry 1 is the first real host: B while EDITED is being edited,
        // and EDITED itself for a new host.
        EXPECT_EQ(sheet->model().fields().jumpHostID, Id(c.existing ? "B" : "EDITED"));
        choose(sheet->jumpHostPicker(), 0);
        EXPECT_EQ(sheet->model().fields().jumpHostID, std::nullopt);
    }
}

// An index of -1 and entry 0 mean different things: the first is a stored jump host that the list
// cannot show, the second is a chosen "None". Saving must not turn the first into the second.
TEST_F(HostEditorSectionsTest, AJumpHostThePickerCannotShowIsKeptWhileItsHostExists) {
    insert(host("T", "V1", ConnType::telnet));
    insert(host("GOING", "V1"));
    HostRecord edited = host("EDITED", "V1");
    edited.jumpHostId = "T";
    insert(edited);
    HostRecord other = host("OTHER", "V1");
    other.jumpHostId = "GOING";
    insert(other);

    // Only the host itself is SSH besides GOING: one candidate.
    auto sheet = open(inputs("EDITED"));
    EXPECT_EQ(sheet->jumpHostPicker()->currentIndex(), -1) << "a telnet host is no option";
    EXPECT_EQ(sheet->model().fields().jumpHostID, Id("T"));
    // The picker is left alone, so the save has to carry T over from the stored record even though
    // no entry stands for it.
    saveHost(*sheet);
    EXPECT_EQ(queueRead<HostRecord>("EDITED").jumpHostId, Id("T"));

    // Its host deleted while the sheet is open: the save writes none.
    auto stale = open(inputs("OTHER"));
    EXPECT_EQ(stale->jumpHostPicker()->currentText(), "GOING \u00b7 10.0.0.5");
    // Deleting by SQL goes around the open sheet, which has already loaded GOING and still shows
    // it when the save begins.
    sql("DELETE FROM host WHERE id = 'GOING'");
    saveHost(*stale);
    EXPECT_EQ(queueRead<HostRecord>("OTHER").jumpHostId, std::nullopt);

    // With no other SSH host the picker offers "None" and says why.
    sql("DELETE FROM host WHERE id = 'OTHER'");
    // Only EDITED and T are left in the store. One is the host being edited and the other is
    // telnet, so no candidate remains.
    auto alone = open(inputs("EDITED"));
    EXPECT_EQ(entries(alone->jumpHostPicker()), QStringList{"None (connect directly)"});
    EXPECT_TRUE(alone->noJumpHostNote()->isVisible());
    EXPECT_EQ(alone->noJumpHostNote()->text(), "Add another SSH host first to use it as a jump host.");
}

ForwardingRuleRecord storedRule(std::string id, std::string hostId, std::int64_t bindPort, bool enabled) {
    ForwardingRuleRecord rule = ruleRecord(std::move(id), std::move(hostId));
    rule.bindPort = bindPort;
    rule.enabled = enabled;
    return rule;
}

std::string rawText(ForwardingType type) { return std::string(rawValue(type)); }

// Collects the visible text of the rule rows from top to bottom, so one comparison covers both
// their order and their content.
std::vector<QString> summaries(const HostEditorView& sheet) {
    std::vector<QString> out;
    for (const auto& row : sheet.ruleRows()) out.push_back(row.summary->text());
    return out;
}

// H owns a local and a dynamic rule. O1 belongs to another host and is there to show that saving H
// leaves foreign rules alone.
TEST_F(HostEditorSectionsTest, RulesChangeInTheFormAndReachTheStoreOnlyWithTheHost) {
    insert(host("H", "V1"));
    insert(host("OTHER", "V1"));
    insert(storedRule("R1", "H", 8080, true));
    ForwardingRuleRecord socks = storedRule("R2", "H", 1080, false);
    socks.type = ForwardingType::dynamic;
    insert(socks);
    insert(storedRule("O1", "OTHER", 9000, true));

    auto sheet = open(inputs("H"));
    ASSERT_EQ(sheet->ruleRows().size(), 2u);
    EXPECT_FALSE(sheet->noRulesNote()->isVisible());
    EXPECT_EQ(summaries(*sheet), (std::vector<QString>{"127.0.0.1:8080 \u2192 db.internal:5432",
                                                        "127.0.0.1:1080 (SOCKS)"}));
    // The cast is unchecked, so it depends on the row's badge really being a CapsuleLabel.
    EXPECT_EQ(static_cast<CapsuleLabel*>(sheet->ruleRows()[0].badge)->text(), "LOCAL");
    EXPECT_EQ(static_cast<CapsuleLabel*>(sheet->ruleRows()[1].badge)->text(), "DYNAMIC");
    EXPECT_TRUE(sheet->ruleRows()[0].bolt->isVisible()) << "enabled";
    EXPECT_FALSE(sheet->ruleRows()[1].bolt->isVisible()) << "disabled";

    // "Add rule…" then Cancel: nothing.
    press(sheet->addRuleButton());
    // The sheet hands out its open rule editor, or null once that has closed. The pointer must be
    // fetched again after each opening, because the earlier editor is gone by then.
    ForwardingRuleEditor* editor = sheet->ruleEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->hostRow()->isHidden());
    // The host is already set to H although its row is hidden: a rule added here belongs to the
    // host being edited.
    EXPECT_EQ(editor->form().hostID, "H");
    EXPECT_EQ(editor->bindAddressField()->text(), "127.0.0.1");
    EXPECT_EQ(editor->bindPortField()->text(), "");
    EXPECT_FALSE(editor->enabledBox()->isChecked());
    QTest::keyClick(editor->bindPortField(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return sheet->ruleEditor() == nullptr; }));
    EXPECT_EQ(sheet->ruleRows().size(), 2u);

    // Added and saved: appended at the end.
    press(sheet->addRuleButton());
    editor = sheet->ruleEditor();
    ASSERT_NE(editor, nullptr);
    // The rule has its id before it is saved. It is copied now because the editor is gone by the
    // time the new row is checked.
    const std::string newID = editor->form().ruleID;
    for (auto [field, text] : {std::pair{editor->bindPortField(), "5433"}, std::pair{editor->destinationField(), "pg"},
                               std::pair{editor->destinationPortField(), "5432"}}) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    QTest::keyClick(editor->destinationPortField(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return sheet->ruleEditor() == nullptr; }));
    ASSERT_EQ(sheet->ruleRows().size(), 3u);
    EXPECT_EQ(sheet->model().fields().rules.back().id, newID);
    EXPECT_EQ(sheet->model().fields().rules.back().hostId, "H");
    EXPECT_EQ(summaries(*sheet).back(), "127.0.0.1:5433 \u2192 pg:5432");

    // Edited: in place.
    press(sheet->ruleRows()[0].edit);
    editor = sheet->ruleEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->bindPortField()->text(), "8080");
    editor->bindPortField()->setFocus();
    // Without the selection the typed digits would be added to the existing 8080 instead of
    // replacing it.
    editor->bindPortField()->selectAll();
    QTest::keyClicks(editor->bindPortField(), "8081");
    QTest::keyClick(editor->bindPortField(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return sheet->ruleEditor() == nullptr; }));
    EXPECT_EQ(summaries(*sheet), (std::vector<QString>{"127.0.0.1:8081 \u2192 db.internal:5432", "127.0.0.1:1080 (SOCKS)",
                                                        "127.0.0.1:5433 \u2192 pg:5432"}));

    // Deleted: gone from the form at once, without a question, the focus
    // kept in the list; still stored until the host is saved.
    press(sheet->ruleRows()[1].remove);
    EXPECT_EQ(sheet->ruleRows().size(), 2u);
    EXPECT_EQ(sheet->ruleEditor(), nullptr);
    EXPECT_EQ(sheet->focusWidget(), sheet->ruleRows()[1].remove);
    // The three stored rules are still R1, R2 and O1. Neither the added rule nor the removal has
    // been written, and R1 keeps port 8080 although the form says 8081.
    EXPECT_EQ(all<ForwardingRuleRecord>().size(), 3u);
    EXPECT_EQ(queueRead<ForwardingRuleRecord>("R1").bindPort, 8080);

    // Closing without saving writes nothing.
    QTest::keyClick(sheet->labelField(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(all<ForwardingRuleRecord>().size(), 3u);

    // The same edits saved with the host.
    auto again = open(inputs("H"));
    press(again->ruleRows()[1].remove);
    press(again->addRuleButton());
    editor = again->ruleEditor();
    ASSERT_NE(editor, nullptr);
    editor->bindPortField()->setFocus();
    QTest::keyClicks(editor->bindPortField(), "1081");
    editor->typePicker()->setFocus();
    // End jumps to the last type, which the stored row below shows to be dynamic. Return is then
    // accepted with no destination typed in, since a dynamic rule listens as a SOCKS proxy and has
    // no fixed target.
    QTest::keyClick(editor->typePicker(), Qt::Key_End);
    QTest::keyClick(editor->typePicker(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return again->ruleEditor() == nullptr; }));
    saveHost(*again);
    std::vector<std::string> stored;
    for (const auto& rule : all<ForwardingRuleRecord>()) {
        // The added rule's id is not known in advance, so any id other than O1 and R1 is written
        // as "new". If R2 had survived, it would show up as an extra entry with port 1080.
        const bool added = rule.id != "O1" && rule.id != "R1";
        stored.push_back((added ? std::string("new") : rule.id) + ":" + rawText(rule.type) + ":" +
                         std::to_string(rule.bindPort) + ":" + rule.hostId);
    }
    // Sorting makes the comparison independent of read order. Capitals sort before small letters,
    // so "O1" and "R1" come ahead of "new".
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"O1:local:9000:OTHER", "R1:local:8080:H", "new:dynamic:1081:H"}));
    // The old time text is still there, so saving H did not rewrite the rule of the other host.
    EXPECT_EQ(queueRead<ForwardingRuleRecord>("O1").updatedAt, "updated");
    // Removing a stored rule must leave a tombstone with its id as well as delete the row.
    bool tombstone = false;
    for (const auto& t : all<TombstoneRecord>()) tombstone |= t.entity == "forwarding_rule" && t.id == "R2";
    EXPECT_TRUE(tombstone);
}


// Every login face, the jump host and two rules, and the rule sheet in its
// local and dynamic forms, drawn in a dark and a light theme; the images
// stay in the build folder.
TEST_F(HostEditorSectionsTest, PaintsEachLoginTheRulesAndTheRuleSheetInADarkAndALightTheme) {
    KeyRecord laptop = keyRecord("K1");
    laptop.name = "laptop ed25519";
    insert(laptop);
    IdentityRecord ops = identityRecord("L1", "K1");
    ops.label = "ops";
    ops.username = "deploy";
    insert(ops);
    insert(host("bastion", "V2"));
    insert(host("web-prod", "V1"));
    insert(storedRule("R1", "web-prod", 15432, true));
    ForwardingRuleRecord socks = storedRule("R2", "web-prod", 1080, false);
    socks.type = ForwardingType::dynamic;
    insert(socks);

    auto password = open(inputs());
    password->labelField()->setText("db-replica");
    password->model().setLabel("db-replica");
    password->addressField()->setText("203.0.113.24");
    password->model().setAddress("203.0.113.24");
    password->model().setUsername("postgres");
    password->passwordField()->setText("secret");
    password->usernameField()->setFocus();

    auto key = open(inputs("web-prod"));
    chooseMethod(*key, 1);
    key->usernameField()->setText("deploy");
    key->model().setUsername("deploy");
    // The edited host web-prod is not offered, so entry 1 after "None" is bastion, from the other
    // vault.
    choose(key->jumpHostPicker(), 1);
    key->ruleRows()[0].edit->setFocus();

    auto prompt = open(inputs());
    chooseMethod(*prompt, 2);

    // Inside this test the name means the sheet with the saved login and hides the fixture's save
    // counter.
    auto saved = open(inputs());
    press(saved->reuseLoginButton());
    choose(saved->savedLoginPicker(), 1);

    ForwardingRuleRecord local = storedRule("R1", "web-prod", 15432, true);
    // This editor gets an empty host list, while the dynamic one below gets every stored host.
    ForwardingRuleEditor localSheet(local, "web-prod", {}, {}, theme);
    showActive(localSheet);
    localSheet.bindPortField()->setFocus();
    ForwardingRuleEditor dynamicSheet(socks, "web-prod", all<HostRecord>(), {}, theme);
    showActive(dynamicSheet);

    // The pointers do not own the widgets, so all six sheets must stay alive until both theme
    // rounds are done.
    const std::pair<QWidget*, QString> shots[] = {
        {password.get(), "host-editor-login-password"}, {key.get(), "host-editor-login-key-jump-rules"},
        {prompt.get(), "host-editor-login-ask"},        {saved.get(), "host-editor-login-saved"},
        {&localSheet, "rule-editor-local"},             {&dynamicSheet, "rule-editor-dynamic-hosts"}};
    // The theme is set once per round and all six open sheets are drawn in it, giving twelve
    // images. It also shows that sheets already open take on a changed theme.
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        settle();
        for (const auto& [widget, name] : shots) {
            // Qt can paint focus and selection differently in an inactive window, so each sheet is
            // made active before it is grabbed.
            QApplication::setActiveWindow(widget);
            settle();
            const QImage image = widget->grab().toImage();
            ASSERT_FALSE(image.isNull()) << name.toStdString();
            EXPECT_TRUE(image.save(screenshotPath(name, id)));
        }
    }
}

}  // namespace
}  // namespace orrindel::test
