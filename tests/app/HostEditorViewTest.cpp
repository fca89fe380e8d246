/*
 * Drives the real host editor sheet with key presses against a vault database in a temporary
 * folder. The fixture stores two vaults and one host, reads them into the sheet's inputs and opens
 * the sheet with a callback that counts saves. The tests then compare three things: what the
 * widgets show, what the sheet's model holds and what reached the database. A save finishes some
 * time after the key press, so tests that save must wait for it before checking the outcome.
 */
#include "ScreenshotSupport.hpp"
#include "ShellTestSupport.hpp"

#include <app/hosts-keys/HostEditorView.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <tests/vault-store/VaultStoreTestSupport.hpp>

#include <vault-store/Connection.hpp>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace orrindel::test {
namespace {

using Id = std::optional<std::string>;

class HostEditorViewTest : public ShellFixture {
protected:
    void SetUp() override {
        applyApplicationTheme(theme.palette());
        database.dbQueue()->write([](Connection& db) {
            insertRecord(db, vaultRecord("V1"));
            // The second vault gets its own name so that the text shown in the vault picker tells
            // the two apart.
            VaultRecord second = vaultRecord("V2");
            second.name = "Personal";
            insertRecord(db, second);
            HostRecord host = hostRecord("H", "V1");
            // Gives the host commands to start from, to which a later test appends text.
            host.initialCommands = "uptime";
            insertRecord(db, host);
        });
    }

    // Gathers the inputs inside a single read. An existing host id loads that record and drops the
    // preferred vault, which matters for new hosts alone.
    HostEditorInputs inputs(Id existing = std::nullopt, Id preferredVault = "V1") {
        return database.dbQueue()->read([&](Connection& db) {
            HostEditorInputs in{fetchAllRecords<VaultRecord>(db),
                                fetchAllRecords<HostRecord>(db),
                                fetchAllRecords<IdentityRecord>(db),
                                fetchAllRecords<KeyRecord>(db),
                                std::nullopt,
                                existing ? std::nullopt : preferredVault,
                                std::nullopt};
            if (existing) in.existing = fetchRecord<HostRecord>(db, {*existing});
            return in;
        });
    }

    std::unique_ptr<HostEditorView> open(HostEditorInputs in) {
        // The callback captures the fixture, so the sheet must not outlive it; the tests keep the
        // sheet in a local variable for that reason.
        auto sheet = std::make_unique<HostEditorView>(database, std::move(in), [this] { ++saved; }, theme);
        sheet->show();
        // Keyboard focus belongs to the active window, so without this QApplication::focusWidget()
        // would not report the sheet's fields.
        QApplication::setActiveWindow(sheet.get());
        settle();
        return sheet;
    }

    // Chooses a picker entry with the keyboard, as a user would.
    static void choose(QComboBox* picker, int index) {
        // At most one of the two loops runs. The index must be that of an existing entry: Down on
        // the last entry leaves the index unchanged and the loop would not end. From -1, no
        // choice, one Down reaches entry 0.
        picker->setFocus();
        while (picker->currentIndex() < index) QTest::keyClick(picker, Qt::Key_Down);
        while (picker->currentIndex() > index) QTest::keyClick(picker, Qt::Key_Up);
    }

    // Focusing this way does not select the contents, so the text is added to what is there: "00"
    // typed into "2222" gives "222200".
    static void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    // Declared before the database because members are destroyed in reverse order: the database
    // goes first, then the folder that holds its file.
    fixtures::TempDir folder{"orrindel-host-editor-"};
    VaultDatabase database{folder / "vault.db", testKey()};
    // Counts calls of the sheet's save callback; it must stay 0 after a cancel or a failed save.
    int saved = 0;
};

TEST_F(HostEditorViewTest, ShowsTheRowsOfEachKindAt440Wide) {
    auto sheet = open(inputs());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleLabel()->text(), "New host");
    EXPECT_EQ(sheet->primaryButton()->text(), "Add host");
    EXPECT_EQ(QApplication::focusWidget(), sheet->labelField());
    // The login, jump-host and rule sections show for SSH hosts only.

    struct Case {
        // Position in the type picker: 0 is SSH, 1 telnet and 2 local shell.
        int typeIndex;
        bool address;
        bool sshRows;
    };
    int sshHeight = 0;
    // SSH comes first to record the height that the shorter kinds are compared with, and again
    // last to show that the hidden rows return and the sheet grows back.
    for (const Case& c : {Case{0, true, true}, Case{1, true, false}, Case{2, false, false}, Case{0, true, true}}) {
        SCOPED_TRACE(c.typeIndex);
        choose(sheet->typePicker(), c.typeIndex);
        settle();
        EXPECT_EQ(sheet->width(), 440);
        EXPECT_EQ(sheet->addressRow()->isVisible(), c.address);
        EXPECT_EQ(sheet->commandsRow()->isVisible(), c.sshRows);
        for (HostEditorView::Section part : {HostEditorView::Section::login, HostEditorView::Section::jumpHost,
                                             HostEditorView::Section::forwarding, HostEditorView::Section::test}) {
            // Looks at the parent because the whole block around a section has to disappear, not
            // just the section widget.
            EXPECT_EQ(sheet->section(part)->parentWidget()->isVisible(), c.sshRows);
        }
        // The height follows the rows: nothing clipped, nothing left empty.
        EXPECT_EQ(sheet->height(), sheet->heightForWidth(440) > 0 ? sheet->heightForWidth(440)
                                                                  : sheet->sizeHint().height());
        // Must be set before a kind without SSH rows is reached, or the comparison below would run
        // against 0.
        if (c.sshRows) sshHeight = sheet->height();
        if (!c.sshRows) {
            EXPECT_LT(sheet->height(), sshHeight);
        }
    }

    auto edit = open(inputs("H"));
    EXPECT_EQ(edit->titleLabel()->text(), "Edit host");
    EXPECT_EQ(edit->primaryButton()->text(), "Save");
}

TEST_F(HostEditorViewTest, SwitchingKindsKeepsTheHiddenValues) {
    auto sheet = open(inputs("H"));
    HostEditorModel& model = sheet->model();
    // 222200 lies above 65535, so the port is now invalid for an SSH host and the primary button
    // goes off.
    typeInto(sheet->portField(), QStringLiteral("00"));
    sheet->commandsField()->setFocus();
    // Moves to the end so that the typed text follows "uptime".
    sheet->commandsField()->moveCursor(QTextCursor::End);
    QTest::keyClicks(sheet->commandsField(), QStringLiteral(" -p"));
    // Holds the values by value, so later changes in the model can't alter what they are compared
    // with.
    const HostEditorFields before = model.fields();
    ASSERT_EQ(before.port, "222200");
    ASSERT_EQ(before.initialCommands, "uptime -p");
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());

    choose(sheet->typePicker(), 2);
    EXPECT_EQ(model.fields().connType, ConnType::localshell);
    EXPECT_TRUE(sheet->primaryButton()->isEnabled()) << "a local shell ignores the hidden port";
    choose(sheet->typePicker(), 0);
    EXPECT_EQ(model.fields().connType, ConnType::ssh);
    EXPECT_EQ(model.fields().port, before.port);
    EXPECT_EQ(model.fields().address, before.address);
    EXPECT_EQ(model.fields().initialCommands, before.initialCommands);
    // The model and the widgets are checked separately, since either could lose the hidden text
    // while the other keeps it.
    EXPECT_EQ(sheet->portField()->text(), "222200");
    EXPECT_EQ(sheet->commandsField()->text(), "uptime -p");
    EXPECT_FALSE(sheet->primaryButton()->isEnabled()) << "an SSH host needs a valid port";
}

TEST_F(HostEditorViewTest, PickersWriteBackOnlyWhenTheUserChooses) {
    // The preferred vault "GONE" is not among the stored ones, which leaves the picker with
    // nothing to select.
    auto sheet = open(inputs(std::nullopt, "GONE"));
    HostEditorModel& model = sheet->model();
    EXPECT_EQ(sheet->vaultPicker()->currentIndex(), -1) << "an unknown id shows as no choice";
    EXPECT_EQ(model.fields().vaultID, "GONE");
    // A change made by code moves the picker but must not reach the model, or filling the picker
    // would overwrite the stored id.
    sheet->vaultPicker()->setCurrentIndex(1);
    EXPECT_EQ(model.fields().vaultID, "GONE");
    // The picker already stands at 1, so choosing 1 now would press no key. Going to 0 first makes
    // both choices real key presses.
    choose(sheet->vaultPicker(), 0);
    EXPECT_EQ(model.fields().vaultID, "V1");
    choose(sheet->vaultPicker(), 1);
    EXPECT_EQ(model.fields().vaultID, "V2");
    EXPECT_EQ(sheet->vaultPicker()->currentText(), "Personal");
}

TEST_F(HostEditorViewTest, TheKeyboardAloneFillsInAndSavesTheSheet) {
    auto sheet = open(inputs());
    // The tab order of a new SSH host with the password method. The commands field is in it, so
    // Tab must leave that field and not insert a tab character. The primary button is missing
    // because it is disabled while label and address are empty.
    QWidget* order[] = {sheet->labelField(),     sheet->vaultPicker(),
                        sheet->typePicker(),     sheet->addressField(),
                        sheet->portField(),      sheet->methodPicker(),
                        sheet->usernameField(),  sheet->passwordField()->input(),
                        sheet->jumpHostPicker(), sheet->addRuleButton(),
                        sheet->commandsField(),  sheet->cancelButton()};
    // The label field has the focus from the start, so each round checks first and presses Tab
    // afterwards.
    for (QWidget* expected : order) {
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->metaObject()->className();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }

    // Return with the primary button disabled does nothing.
    sheet->labelField()->setFocus();
    QTest::keyClick(sheet->labelField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->model().saving());

    typeInto(sheet->labelField(), QStringLiteral("web"));
    typeInto(sheet->addressField(), QStringLiteral("10.0.0.5"));
    // Stops here if the form can't be saved, since the Return further down would then do nothing
    // and the wait would run out.
    ASSERT_TRUE(sheet->primaryButton()->isEnabled());
    // In the commands field Return makes a new line.
    typeInto(sheet->commandsField(), QStringLiteral("cd /srv"));
    QTest::keyClick(sheet->commandsField(), Qt::Key_Return);
    QTest::keyClicks(sheet->commandsField(), QStringLiteral("ls"));
    EXPECT_FALSE(sheet->model().saving());
    EXPECT_EQ(sheet->model().fields().initialCommands, "cd /srv\nls");

    // Return on the focused Cancel button still presses the primary one.
    sheet->cancelButton()->setFocus();
    // The save runs on after the key press, so the test polls for the callback for up to ten
    // seconds and then lets the sheet close.
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved == 1; }, 10000));
    settle();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(HostEditorViewTest, EscapeCancelsWithoutWriting) {
    auto sheet = open(inputs());
    typeInto(sheet->labelField(), QStringLiteral("web"));
    typeInto(sheet->addressField(), QStringLiteral("10.0.0.5"));
    QTest::keyClick(sheet->addressField(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(saved, 0);
    // The one host left is H from SetUp.
    EXPECT_EQ(database.dbQueue()->read([](Connection& db) { return fetchAllRecords<HostRecord>(db); }).size(), 1u);
}

TEST_F(HostEditorViewTest, AFailedSaveGivesTheFocusBackWhereItWas) {
    database.dbQueue()->write([](Connection& db) {
        // The trigger aborts each insert into the host table from here on. H is already stored, so
        // the fixture's own insert is not affected.
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON host BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    auto sheet = open(inputs());
    typeInto(sheet->labelField(), QStringLiteral("web"));
    typeInto(sheet->addressField(), QStringLiteral("10.0.0.5"));
    // Turns "22" into "222", still a valid port, and leaves the cursor in a field other than the
    // first, so that a focus merely reset to the label would be noticed.
    typeInto(sheet->portField(), QStringLiteral("2"));
    QTest::keyClick(sheet->portField(), Qt::Key_Return);
    // Return starts the save and locks the form at once; these checks must come before the wait,
    // which lets the save finish.
    EXPECT_TRUE(sheet->model().saving());
    EXPECT_FALSE(sheet->labelField()->isEnabled());
    EXPECT_FALSE(sheet->primaryButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().saving(); }, 10000));
    EXPECT_TRUE(sheet->labelField()->isEnabled());
    // A disabled widget loses the focus, so the sheet has to remember the field and restore it
    // once the form is enabled again.
    EXPECT_EQ(QApplication::focusWidget(), sheet->portField());
    EXPECT_EQ(sheet->errorLine()->text(), "Couldn't save the host.");
    EXPECT_EQ(saved, 0);
}

// A port the form refuses keeps the host from being saved or tested and
// says why, under the field and in the test row. The port is read trimmed,
// as the save reads it: " 22 " is port 22.
TEST_F(HostEditorViewTest, ARefusedPortSaysWhyUnderTheFieldAndInTheTestRow) {
    auto sheet = open(inputs());
    typeInto(sheet->labelField(), QStringLiteral("web"));
    typeInto(sheet->addressField(), QStringLiteral("10.0.0.5"));
    const QString reason = QStringLiteral("Port must be a number from 1 to 65535.");
    struct Case {
        const char* typed;
        std::optional<std::int64_t> port;  // none: refused
    };
    // Refused values come before accepted ones, so the message and the outline must also vanish
    // once the port is right.
    for (const Case& c : {Case{"22x", std::nullopt}, Case{"0", std::nullopt}, Case{"65536", std::nullopt},
                          Case{" 22 ", 22}, Case{"2222", 2222}}) {
        SCOPED_TRACE(c.typed);
        sheet->portField()->setFocus();
        // Selects the old text so that the typed one replaces it instead of being appended.
        QTest::keyClick(sheet->portField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(sheet->portField(), QString::fromLatin1(c.typed));
        settle();
        const bool refused = !c.port;
        EXPECT_EQ(sheet->portError()->isVisible(), refused);
        EXPECT_EQ(sheet->portOutline()->isVisible(), refused);
        EXPECT_EQ(sheet->primaryButton()->isEnabled(), !refused);
        EXPECT_EQ(sheet->testButton()->isEnabled(), !refused);
        EXPECT_EQ(sheet->testHint()->isVisible(), refused);
        if (refused) {
            EXPECT_EQ(sheet->portError()->text(), reason);
            EXPECT_EQ(sheet->testHint()->text(), reason);
            EXPECT_FALSE(sheet->makeTestInput());
        } else {
            // An assertion, because the next line dereferences the result.
            ASSERT_TRUE(sheet->makeTestInput());
            EXPECT_EQ(sheet->makeTestInput()->port, *c.port);
        }
        EXPECT_EQ(QApplication::focusWidget(), sheet->portField()) << "the keyboard stays in the field";
    }

    // The port's reason comes first; without it the row names the logins.
    sheet->portField()->selectAll();
    // Now two things stand in the way of a test, a refused port and an empty address, and the hint
    // has to give the port's reason.
    QTest::keyClicks(sheet->portField(), QStringLiteral("0"));
    sheet->addressField()->selectAll();
    QTest::keyClick(sheet->addressField(), Qt::Key_Delete);
    EXPECT_EQ(sheet->testHint()->text(), reason);
    sheet->portField()->selectAll();
    QTest::keyClicks(sheet->portField(), QStringLiteral("22"));
    EXPECT_FALSE(sheet->portError()->isVisible());
    EXPECT_EQ(sheet->testHint()->text(), "Set a saved password or key to test.");
    // A local shell has no port, so nothing to refuse.
    sheet->portField()->selectAll();
    // "x" is refused for SSH, yet after the switch to a local shell the button is enabled although
    // the address is empty too; the label and vault are enough.
    QTest::keyClicks(sheet->portField(), QStringLiteral("x"));
    choose(sheet->typePicker(), 2);
    settle();
    EXPECT_FALSE(sheet->portError()->isVisible());
    EXPECT_TRUE(sheet->primaryButton()->isEnabled());
}

TEST_F(HostEditorViewTest, PaintsInADarkAndALightTheme) {
    auto fresh = open(inputs());
    auto edited = open(inputs("H"));
    // setText does not send the signal that typing does, so the model is given the same invalid
    // port directly.
    edited->model().setPort("22a");
    edited->portField()->setText("22a");
    // Shows the error line without a failed save, so that the picture holds the port error and the
    // save error together.
    edited->errorLine()->setText(HostEditorModel::saveFailedText);
    edited->errorLine()->show();
    edited->refreshRows();
    auto shell = open(inputs());
    // The label typed below is all that a local shell still lacks; it enables the primary button,
    // which could not take the focus otherwise.
    choose(shell->typePicker(), 2);
    shell->labelField()->setFocus();
    QTest::keyClicks(shell->labelField(), QStringLiteral("zsh"));
    // Where the focus sits must show: on a button as well as in a field.
    shell->primaryButton()->setFocus();
    // Each window remembers its own focus widget, so this takes effect in the picture once the
    // sheet is made active in the loop.
    edited->cancelButton()->setFocus();
    const std::pair<HostEditorView*, QString> sheets[] = {
        {fresh.get(), "host-editor-new"}, {edited.get(), "host-editor-edit"}, {shell.get(), "host-editor-local-shell"}};
    // Three sheets in two themes give six pictures. The sheets stay open across the change, so
    // they must repaint in the new colours and not just start in them.
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        settle();
        for (const auto& [sheet, name] : sheets) {
            QApplication::setActiveWindow(sheet);
            settle();
            const QImage image = sheet->grab().toImage();
            ASSERT_FALSE(image.isNull());
            // A picture of one colour means that nothing was drawn.
            EXPECT_FALSE(singleColour(image)) << name.toStdString();
            EXPECT_TRUE(image.save(screenshotPath(name, id)));
        }
    }
}

}  // namespace
}  // namespace orrindel::test
