/*
 * Drives two pane columns that share one tab, as a user would with clicks and keys, and checks the
 * models behind them. A click in a column makes its side active and raises the tab's focus bump,
 * which decides who gets the keyboard. Leaving a granted folder goes through a scripted folder
 * picker, whose answer becomes a new provider in the pane. The function row reads the active side,
 * the opposite side and the selection to choose its labels, and posts each press or shortcut to
 * the tab as a request.
 */
#include "FolderPickerTestSupport.hpp"
#include "PaneViewTestSupport.hpp"

#include <app/sftp-panes/KeyCapture.hpp>
#include <app/sftp-panes/LocalFolderAccess.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/PaneColumn.hpp>
#include <app/sftp-tab/SFTPFunctionRow.hpp>

#include <file-transfer/FileProvider.hpp>

#include <tests/file-transfer/TransferFakes.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace orrindel::test {
namespace {

// Puts both columns in one window, so that activation and the keyboard can pass between them. The
// panes start without a provider; each test attaches what it needs and shows the window only if it
// uses real focus or clicks.
class PaneColumnTest : public PaneViewFixture {
protected:
    PaneColumnTest() {
        auto* layout = new QHBoxLayout(&window);
        // Each column gets its own model first and the opposite one second, so the two calls
        // mirror each other.
        left = new PaneColumn(tab.left(), tab.right(), SFTPTab::Side::left, tab.engine(), tab, {}, {}, access, theme);
        right = new PaneColumn(tab.right(), tab.left(), SFTPTab::Side::right, tab.engine(), tab, {}, {}, access,
                               theme);
        layout->addWidget(left);
        layout->addWidget(right);
    }

    void showWindow() {
        window.resize(1100, 420);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    // Runs the attach to its end and then lets pending events through, so that the widgets have
    // caught up with the model when this returns.
    void attachTo(const std::shared_ptr<PaneModel>& model, std::shared_ptr<FileProvider> provider) {
        run(*model, attach(model, std::move(provider)));
        settle();
    }

    // Tests script the picker through this pointer: next is the folder it will answer with, or
    // nothing for a cancel, and starts lists where it was asked to open.
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    std::shared_ptr<LocalFolderAccess> access = std::make_shared<LocalFolderAccess>(preferences, picker);
    SFTPTab tab{pane, makePane(QStringLiteral("right"))};
    // Owns both columns through its layout, so the pointers below must not be deleted. It is
    // declared after the tab so that it is destroyed first, while the tab the columns refer to
    // still exists.
    QWidget window;
    PaneColumn* left = nullptr;
    PaneColumn* right = nullptr;
};

TEST_F(PaneColumnTest, AClickAnywhereInTheInactiveColumnActivatesItAndStillDoesWhatItDid) {
    attachTo(tab.left(), std::make_shared<LocalFileProvider>(R, false));
    showWindow();
    SFTPPaneView& view = left->paneView();
    const int docs = rowOf(view, at("Docs"));
    ASSERT_GE(docs, 0);

    struct Case {
        const char* where;
        std::function<void()> click;
    };
    // The three targets are handled by different widgets or code paths: a row, the list's area
    // near its bottom edge, and a toolbar button that has an action of its own.
    const std::vector<Case> cases = {
        {"row", [&] { QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, pointIn(view, docs)); }},
        {"empty space",
         [&] {
             QWidget* viewport = view.list()->viewport();
             QTest::mouseClick(viewport, Qt::LeftButton, {}, {viewport->width() / 2, viewport->height() - 4});
         }},
        {"toolbar", [&] { QTest::mouseClick(view.refreshButton(), Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Every round starts with the other side active, otherwise the click would have nothing to
        // change.
        tab.activate(SFTPTab::Side::right);
        EXPECT_FALSE(left->isActive());
        EXPECT_TRUE(right->isActive());
        // Taken after the activation above, which may raise the bump itself, so that only the
        // click is measured.
        const auto bump = tab.focusBump();
        c.click();
        settle();
        EXPECT_EQ(tab.activeSide(), SFTPTab::Side::left);
        EXPECT_GT(tab.focusBump(), bump);
        EXPECT_TRUE(left->isActive());
        EXPECT_FALSE(right->isActive());
        // The row click selected its row as well.
        if (std::string(c.where) == "row") {
            // The click that activates the column must not be used up by doing so.
            EXPECT_TRUE(tab.left()->selection().contains(at("Docs")));
        }
    }
    EXPECT_EQ(left->sideLabel(), QString::fromStdString(tab.left()->provider()->label()));
    // The right pane never got a provider, so its label is the prompt.
    EXPECT_EQ(right->sideLabel(), QStringLiteral("Choose a folder"));
}

TEST_F(PaneColumnTest, AClickInThePathBarGivesItTheKeyboardUntilEscape) {
    attachTo(tab.left(), std::make_shared<LocalFileProvider>(R, false));
    attachTo(tab.right(), std::make_shared<LocalFileProvider>(R, false));
    showWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    tab.activate(SFTPTab::Side::left);
    settle();
    SFTPPaneView& view = right->paneView();
    QLineEdit* field = view.pathField();
    // The keyboard has to start in the other column's list, or the click would not show that it
    // moves.
    ASSERT_EQ(window.focusWidget(), left->paneView().list());
    // Sends the click to the window at the field's position instead of to the field itself, so Qt
    // finds the target and moves the focus as it does for a real mouse.
    const auto clickField = [&](bool twice) {
        const QPoint at = field->mapTo(&window, QPoint(field->width() / 4, field->height() / 2));
        if (twice) {
            QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        }
        settle();
    };

    // A click in the inactive pane's field makes that side active and
    // leaves the keyboard in the field, also over later bumps and updates.
    clickField(false);
    EXPECT_EQ(tab.activeSide(), SFTPTab::Side::right);
    EXPECT_EQ(window.focusWidget(), field);
    // A new bump normally pulls the keyboard into the active pane's list; a path field that
    // already has it is the exception.
    tab.bumpFocus();
    tab.activate(SFTPTab::Side::right);
    settle();
    EXPECT_EQ(window.focusWidget(), field);

    // A double click selects a word; Ctrl+A everything, in the field.
    clickField(true);
    EXPECT_EQ(window.focusWidget(), field);
    EXPECT_FALSE(field->selectedText().isEmpty());
    QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), field->text());

    // Typed and submitted: the pane goes there, exactly as typed.
    QTest::keyClicks(window.focusWidget(), QString::fromStdString(at("Docs")));
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    // Waits for the end of loading as well as for the path, so the next step starts from a settled
    // pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.right()->path() == at("Docs") && !tab.right()->isLoading(); }));
    EXPECT_EQ(tab.left()->path(), R);
    EXPECT_EQ(window.focusWidget(), field);

    // A folder that does not exist: the pane stays and says why.
    field->selectAll();
    QTest::keyClicks(window.focusWidget(), QString::fromStdString(at("no such folder")));
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.right()->error().has_value(); }));
    EXPECT_EQ(tab.right()->path(), at("Docs"));
    // The field keeps what was typed although the pane did not move, so the two differ until
    // Escape.
    EXPECT_EQ(field->text().toStdString(), at("no such folder"));

    // Escape: the shown path again, and the keyboard back in the list.
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(field->text().toStdString(), at("Docs"));
    EXPECT_EQ(window.focusWidget(), view.list());
    EXPECT_EQ(tab.activeSide(), SFTPTab::Side::right);
}

TEST_F(PaneColumnTest, LeavingAGrantedFolderAsksForAGrantAndACancelChangesNothing) {
    const std::string docs = at("Docs");
    // The second argument confines the provider to this folder; the other tests pass false for
    // free access to the disk.
    attachTo(tab.left(), std::make_shared<LocalFileProvider>(docs, true));
    ASSERT_EQ(tab.left()->path(), docs);
    const auto confined = tab.left()->provider();

    // Up at the top, cancelled: asked at the parent, nothing changes.
    picker->next.reset();
    left->goUpWithGrant();
    // A cancel leaves no change in the pane to wait for, so the test waits for the question itself
    // and then lets the answer be processed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->starts.size() == 1; }));
    settle();
    EXPECT_EQ(picker->starts.back(), QString::fromStdString(R));
    EXPECT_EQ(tab.left()->provider(), confined);
    EXPECT_EQ(tab.left()->path(), docs);
    EXPECT_FALSE(tab.left()->error());

    // Up at the top, granted: a new confined file system there; Back returns.
    picker->next = QString::fromStdString(R);
    left->goUpWithGrant();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.left()->path() == R && !tab.left()->isLoading(); }));
    // Compared by identity: the grant brings a new provider, and Back below must return the very
    // object that was left, not an equal one.
    EXPECT_NE(tab.left()->provider(), confined);
    QTest::mouseClick(left->paneView().backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.left()->path() == docs && !tab.left()->isLoading(); }));
    EXPECT_EQ(tab.left()->provider(), confined);

    // A typed path outside: asked there; the folder picked is what opens.
    const std::string outside = settingsFolder.path().string();
    // The pick differs from the typed path on purpose, to show that the picker's answer decides
    // what opens and the typed path only sets where it starts.
    picker->next = QString::fromStdString(at("apps.d"));
    left->openPathWithGrant(outside);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.left()->path() == at("apps.d") && !tab.left()->isLoading(); }));
    EXPECT_EQ(picker->starts.back(), QString::fromStdString(outside));

    // Up at "/" of the whole disk asks nothing.
    attachTo(tab.right(), std::make_shared<LocalFileProvider>("/", false));
    run(*tab.right(), tab.right()->navigateTo("/"));
    const auto asked = picker->starts.size();
    right->goUpWithGrant();
    // Nothing is expected to happen, so there is no condition to wait for; two rounds of events
    // give a wrongly asked question time to appear.
    settle();
    settle();
    EXPECT_EQ(picker->starts.size(), asked);
    EXPECT_EQ(tab.right()->path(), "/");
}

TEST_F(PaneColumnTest, ChangeThenBackRestoresTheFolderAndHiddenTwiceGivesTheSameList) {
    attachTo(tab.left(), std::make_shared<LocalFileProvider>(R, false));
    showWindow();
    // Kept to check later that Back restores this same provider, not a new one for the same
    // folder.
    const auto provider = tab.left()->provider();
    const auto shown = namesOf(tab.left()->visibleEntries());

    QTest::mouseClick(left->paneView().hiddenButton(), Qt::LeftButton);
    EXPECT_TRUE(tab.left()->showHidden());
    // Needs at least one hidden entry in the test folder, otherwise both lists would be equal.
    EXPECT_NE(namesOf(tab.left()->visibleEntries()), shown);
    QTest::mouseClick(left->paneView().hiddenButton(), Qt::LeftButton);
    EXPECT_EQ(namesOf(tab.left()->visibleEntries()), shown);

    QTest::mouseClick(left->paneView().changeButton(), Qt::LeftButton);
    // The Change button detaches the provider at once, while going back has to list the folder
    // again and is waited for.
    EXPECT_EQ(tab.left()->provider(), nullptr);
    EXPECT_EQ(left->sideLabel(), QStringLiteral("Choose a folder"));
    QTest::mouseClick(left->paneView().backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.left()->provider() == provider && !tab.left()->isLoading(); }));
    EXPECT_EQ(tab.left()->path(), R);
}

TEST(FunctionButtons, LabelsEnablingAndHintsFollowThePanes) {
    struct Case {
        FunctionRowInput input;
        std::array<const char*, 7> labels;
        std::array<bool, 7> enabled;
    };
    const std::array<const char*, 7> plainCopy = {"View", "Edit", "Copy", "Move", "New Folder", "Delete", "Reset"};
    // The input is, in order: active side has a file system, it is remote, the other side has one,
    // it is remote, number selected. So {true, true, true, false, 1} is a server beside a disk,
    // which reads "Download". "All" starts at two selected. Copy and Move also need a file system
    // on the other side, and without one on the active side every button is off, whatever the
    // labels say.
    const std::vector<Case> cases = {
        {{}, plainCopy, {false, false, false, false, false, false, false}},
        {{true, false, false, false, 0}, plainCopy, {true, true, false, false, true, true, true}},
        {{true, true, true, false, 1},
         {"View", "Edit", "Download", "Move", "New Folder", "Delete", "Reset"},
         {true, true, true, true, true, true, true}},
        {{true, false, true, true, 0},
         {"View", "Edit", "Upload", "Move", "New Folder", "Delete", "Reset"},
         {true, true, true, true, true, true, true}},
        {{true, true, true, true, 2},
         {"View", "Edit", "Copy All", "Move All", "New Folder", "Delete All", "Reset"},
         {true, true, true, true, true, true, true}},
        {{true, true, false, false, 3},
         {"View", "Edit", "Download All", "Move All", "New Folder", "Delete All", "Reset"},
         {true, true, false, false, true, true, true}},
        {{false, false, true, true, 0},
         {"View", "Edit", "Upload", "Move", "New Folder", "Delete", "Reset"}, {false, false, false, false, false, false, false}},
    };
    // One list for all cases, because the shortcuts stay the same when a label changes from "Copy"
    // to "Upload All".
    const std::array<const char*, 7> keys = {"Ctrl+Y",         "Ctrl+Return",    "Ctrl+D", "Ctrl+Shift+D",
                                             "Ctrl+Shift+N",   "Ctrl+Backspace", "Ctrl+R"};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const auto buttons = functionButtons(cases[c].input);
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(buttons[i].label, QString::fromUtf8(cases[c].labels[i]));
            EXPECT_EQ(buttons[i].enabled, cases[c].enabled[i]) << i;
            EXPECT_EQ(buttons[i].shortcut, QString::fromUtf8(keys[i]));
            EXPECT_EQ(buttons[i].toolTip(), buttons[i].label + " (" + keys[i] + ")");
        }
    }
}

TEST_F(PaneColumnTest, TheRowFollowsTheActiveSideAndEachHintKeyPostsItsAction) {
    // Lives on the stack although the layout makes it a child of the window. That works because it
    // is destroyed at the end of the test, before the window, and removes itself from its parent.
    SFTPFunctionRow row(tab, tab.left(), tab.right(), theme);
    window.layout()->addWidget(&row);
    // What is posted, not what the columns then do with it.
    QObject::disconnect(&tab, &SFTPTab::actionRequestChanged, left, nullptr);
    // A null slot cuts every connection from this signal to this column, while the signal's other
    // receivers stay connected.
    QObject::disconnect(&tab, &SFTPTab::actionRequestChanged, right, nullptr);
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(row.button(i)->isEnabled()) << i;

    attachTo(tab.left(), std::make_shared<LocalFileProvider>(R, false));
    // Stands in for a server, so the same button reads "Upload" from the left side and "Download"
    // from the right.
    attachTo(tab.right(), std::make_shared<testing::FakeProvider>("host", true));
    showWindow();
    left->activatePane();
    EXPECT_EQ(row.labelText(2), QStringLiteral("Upload"));
    EXPECT_EQ(row.button(2)->toolTip(), QStringLiteral("Upload (Ctrl+D)"));
    right->activatePane();
    EXPECT_EQ(row.labelText(2), QStringLiteral("Download"));
    // Selecting in the inactive pane changes nothing.
    tab.left()->setSelection({at("Docs"), at("Makefile")});
    EXPECT_EQ(row.labelText(2), QStringLiteral("Download"));
    // The two entries selected while this side was inactive count from now on, hence "All".
    left->activatePane();
    EXPECT_EQ(row.labelText(2), QStringLiteral("Upload All"));
    EXPECT_EQ(row.labelText(5), QStringLiteral("Delete All"));

    // Two presses, two requests.
    QTest::mouseClick(row.button(0), Qt::LeftButton);
    const auto first = tab.actionRequest();
    QTest::mouseClick(row.button(0), Qt::LeftButton);
    // Both requests must exist before they are read below. Their differing ids are what let two
    // presses of the same button count as two requests.
    ASSERT_TRUE(first && tab.actionRequest());
    EXPECT_EQ(tab.actionRequest()->action, PaneAction::view);
    EXPECT_NE(first->id, tab.actionRequest()->id);

    // Each hint, pressed in the pane that has the keyboard, posts that action.
    const auto buttons = functionButtons({true, false, true, true, 2});
    // The input above matches the tab's present state, a disk beside a server with two entries
    // selected, so all seven buttons are enabled and each key should post.
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.shortcut.toStdString());
        // Without this, the request left by the previous key could pass for an answer to this one.
        tab.clearActionRequest();
        left->activatePane();
        settle();
        // The key goes to whichever widget really has the keyboard, so the shortcut must work from
        // inside the pane and not only on the row.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        ASSERT_TRUE(left->isAncestorOf(focused));
        // The key is read back from the hint's own text, so a hint that names a key the pane does
        // not handle makes the test fail.
        const QKeyCombination key = QKeySequence::fromString(button.shortcut)[0];
        QTest::keyClick(focused, key.key(), key.keyboardModifiers());
        ASSERT_TRUE(tab.actionRequest());
        EXPECT_EQ(tab.actionRequest()->action, button.action);
    }
}

}  // namespace
}  // namespace orrindel::test
