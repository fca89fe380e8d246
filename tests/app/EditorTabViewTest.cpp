// The editor tab's view: what each state shows, its keys, the discard
// question, a typed character saved on a real server, and screenshots.
#include "EditorTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/platform/PlainText.hpp>
#include <app/platform/Preferences.hpp>
#include <app/sftp-tab/EditorTabView.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <tests/file-transfer/TransferFakes.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace orrindel::test {
namespace {

using Kind = EditorToolbarButton::Kind;

// A theme of its own, over settings of its own.
struct ThemeHolder {
    // The order of the members matters. The preferences take their path from this folder, and the
    // theme is built from the preferences and the notifications, so the theme comes last and is
    // destroyed first.
    fixtures::TempDir settingsFolder{"orrindel-editor-view-"};
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(QString::fromStdString((settingsFolder / "Orrindel.conf").string()));
    AppNotifications notifications;
    ThemeManager theme{preferences, notifications};
};

// Tabs here read from an in-memory provider, so a test can hold a read, change a file or look at
// the writes without a server. A view tells its owner about Back and Close through callbacks,
// which the fixture merely counts.
class EditorTabViewTest : public ::testing::Test {
protected:
    std::shared_ptr<EditorTab> tabOf(const std::string& path, bool readOnly) {
        return std::make_shared<EditorTab>(files, path, readOnly);
    }

    // The view, shown and active, as the main window makes it.
    std::unique_ptr<EditorTabView> show(std::shared_ptr<EditorTab> tab, bool canBackToDir = true) {
        // The callbacks capture the fixture, so a view must be gone before it. The tests keep
        // their views in local variables, which are destroyed first.
        EditorTabView::Callbacks callbacks{[this] { ++backs; }, [this] { ++closes; }};
        auto view = std::make_unique<EditorTabView>(std::move(tab), canBackToDir, std::move(callbacks), holder.theme);
        view->resize(720, 420);
        view->show();
        // Shortcuts and QApplication::focusWidget depend on the active window, so the checks on
        // keys and focus mean nothing until this has taken effect.
        view->activateWindow();
        // An EXPECT, since an ASSERT returns without a value and can't be used in a function that
        // returns one.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }

    // Runs the event loop until the view's tab has left loading.
    static bool loaded(const EditorTabView& view) {
        // A failed load ends loading as well, so true means that the tab has finished, not that it
        // has content. The settle afterwards lets the view catch up with the tab before a test
        // looks at it.
        const bool ended = QTest::qWaitFor([&] { return !view.tab()->isLoading(); }, 10000);
        settle();
        return ended;
    }

    // Sends the key to the window and not to a widget, so that it goes the way of a real key
    // press, where shortcuts are matched before the focused widget gets it.
    static void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
        settle();
    }

    ThemeHolder holder;
    std::shared_ptr<testing::FakeProvider> files = std::make_shared<testing::FakeProvider>("web", true);
    int backs = 0;
    int closes = 0;
};

TEST_F(EditorTabViewTest, EachStateShowsItsContentBadgeAndButtons) {
    files->setFile("/a.txt", "text");
    struct Case {
        const char* name;
        bool readOnly;
        // loading, failed or loaded; then edited
        const char* state;
        // The page expected from contentIndex: 0 while loading, 1 after a failure, 2 with the
        // text, edited or not.
        int content;
        const char* badge;
        // Edit shown/enabled, Save and Discard shown/enabled
        bool editShown, editEnabled, saveShown, saveEnabled;
    };
    // A read-only tab offers Edit, an editable one offers Save and Discard in its place. These two
    // appear and become enabled together, so one pair of columns serves both.
    const std::vector<Case> cases{
        {"loading, read-only", true, "loading", 0, "Read-only", true, false, false, false},
        {"loading, editable", false, "loading", 0, "", false, false, true, false},
        {"failed, read-only", true, "failed", 1, "Read-only", true, false, false, false},
        {"failed, editable", false, "failed", 1, "", false, false, true, false},
        {"loaded, read-only", true, "loaded", 2, "Read-only", true, true, false, false},
        {"loaded, clean", false, "loaded", 2, "", false, false, true, false},
        {"loaded, dirty", false, "dirty", 2, "Unsaved", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = c.state;
        std::shared_ptr<testing::Gate> gate;
        // The gate stops the reader before its first byte, which keeps the tab loading for as long
        // as the checks need.
        if (state == "loading") {
            gate = std::make_shared<testing::Gate>(GuiExecutor());
            files->holdReaderAfter(0, gate);
        }
        // The failed state comes from a path the provider has no file for. Back to dir is switched
        // off here, so its button is expected to be visible but disabled.
        auto view = show(tabOf(state == "failed" ? "/missing.txt" : "/a.txt", c.readOnly), false);
        if (state == "loading") {
            // Waits until the read stands at the gate, so that the checks see a load under way and
            // not one that has yet to begin.
            ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrivals() == 1; }, 10000));
        } else {
            ASSERT_TRUE(loaded(*view));
        }
        if (state == "dirty") {
            view->textArea()->setFocus();
            // Types an "x" into the text, which differs from the file from then on.
            QTest::keyClick(view->textArea(), Qt::Key_X);
            settle();
        }
        EXPECT_EQ(view->contentIndex(), c.content);
        EXPECT_EQ(view->badgeText(), QString::fromUtf8(c.badge));
        EXPECT_EQ(view->button(Kind::edit)->isVisible(), c.editShown);
        EXPECT_EQ(view->button(Kind::edit)->isEnabled(), c.editEnabled);
        EXPECT_EQ(view->button(Kind::save)->isVisible(), c.saveShown);
        EXPECT_EQ(view->button(Kind::save)->isEnabled(), c.saveEnabled);
        EXPECT_EQ(view->button(Kind::discard)->isVisible(), c.saveShown);
        EXPECT_EQ(view->button(Kind::discard)->isEnabled(), c.saveEnabled);
        EXPECT_TRUE(view->button(Kind::backToDir)->isVisible());
        EXPECT_FALSE(view->button(Kind::backToDir)->isEnabled());
        EXPECT_TRUE(view->button(Kind::close)->isEnabled());
        if (state == "failed") {
            EXPECT_EQ(view->errorText(), EditorTab::loadFailedText);
        }
        if (state == "loaded") {
            ASSERT_NE(view->textArea(), nullptr);
            EXPECT_EQ(view->textArea()->isReadOnly(), c.readOnly);
            EXPECT_EQ(QApplication::focusWidget(), view->textArea()) << "the text takes the keyboard";
        }
        // The held read has to be let go, or it would still be waiting at the gate when the next
        // case runs.
        if (gate) gate->open();
        view.reset();
        settle();
    }
    EXPECT_EQ(closes, 0);
}

// A shortcut follows its button: where the button is disabled, the key must have no effect either.
// The tab starts read-only, turns editable with Ctrl+E, and is then tried clean and dirty.
TEST_F(EditorTabViewTest, KeysActOnlyWhileTheirButtonIsEnabledAndEditLeavesReadOnlyMode) {
    files->setFile("/a.txt", "text");
    auto tab = tabOf("/a.txt", true);
    auto view = show(tab, false);
    ASSERT_TRUE(loaded(*view));
    EXPECT_EQ(view->button(Kind::save)->toolTip(), plainToolTip(QStringLiteral("Save (Ctrl+S)")));
    EXPECT_EQ(view->button(Kind::discard)->toolTip(), plainToolTip(QStringLiteral("Discard (Ctrl+Alt+Z)")));

    press(*view, Qt::Key_E);
    EXPECT_FALSE(tab->readOnly());
    EXPECT_FALSE(view->textArea()->isReadOnly());
    EXPECT_EQ(view->badgeText(), QString());
    EXPECT_EQ(QApplication::focusWidget(), view->textArea());

    // Clean, and no way back: Save, Discard and Back to dir do nothing.
    press(*view, Qt::Key_S);
    press(*view, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    press(*view, Qt::Key_B);
    EXPECT_TRUE(files->textWrites().empty());
    EXPECT_EQ(view->discardAlert(), nullptr);
    EXPECT_EQ(backs, 0);
    // Close calls the callback and nothing more. Removing the view is the owner's job, so the test
    // can go on using it.
    press(*view, Qt::Key_W);
    EXPECT_EQ(closes, 1) << "Close always works";

    // Dirty: Ctrl+S saves; the keyboard stays in the text.
    QTest::keyClick(view->textArea(), Qt::Key_Y);
    settle();
    EXPECT_EQ(view->badgeText(), QStringLiteral("Unsaved"));
    press(*view, Qt::Key_S);
    // The save runs on the event loop and is not finished when press returns; the tab turning
    // clean is the sign that it is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isDirty(); }, 10000));
    EXPECT_EQ(files->file("/a.txt"), std::optional<std::string>("ytext"));
    EXPECT_FALSE(view->button(Kind::save)->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), view->textArea());

    // With a way back, Ctrl+B goes back.
    view.reset();
    // The new view takes over the same tab, which outlived the old one with its content. Nothing
    // is loading, so the wait ends at once.
    view = show(tab, true);
    ASSERT_TRUE(loaded(*view));
    press(*view, Qt::Key_B);
    EXPECT_EQ(backs, 1);
}

// The shortcuts belong to the window and not to the text, so they must work while a neighbouring
// widget has the keyboard, and stop once the view is hidden.
TEST_F(EditorTabViewTest, KeysWorkWhereverTheKeyboardIsInTheWindowWhileTheViewIsShown) {
    files->setFile("/a.txt", "text");
    auto tab = tabOf("/a.txt", false);
    // The view beside another part of the window that takes the keyboard
    // (the sidebar's field, a tab chip).
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(elsewhere);
    EditorTabView::Callbacks callbacks{[this] { ++backs; }, [this] { ++closes; }};
    // The window is the parent and deletes the view, hence the plain pointer.
    auto* view = new EditorTabView(tab, true, std::move(callbacks), holder.theme, &window);
    layout->addWidget(view, 1);
    window.resize(900, 420);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(loaded(*view));
    QTest::keyClick(view->textArea(), Qt::Key_X);
    settle();
    ASSERT_TRUE(tab->isDirty());

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> acted;
    };
    // The order matters. Discard and Save need a dirty tab, and saving makes it clean, so Save
    // comes last. The discard question is cancelled in between, which keeps the "x" for Save to
    // write.
    const std::vector<Case> cases{
        {"Ctrl+B goes back", Qt::Key_B, Qt::ControlModifier, [&] { return backs == 1; }},
        {"Ctrl+W closes", Qt::Key_W, Qt::ControlModifier, [&] { return closes == 1; }},
        {"Ctrl+Alt+Z asks to discard", Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier,
         [&] { return view->discardAlert() != nullptr; }},
        {"Ctrl+S saves", Qt::Key_S, Qt::ControlModifier,
         [&] { return files->file("/a.txt") == std::optional<std::string>("xtext"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left the focus in the text, where the key would prove nothing
        // about the rest of the window.
        elsewhere->setFocus();
        settle();
        ASSERT_EQ(QApplication::focusWidget(), elsewhere);
        press(window, c.key, c.modifiers);
        EXPECT_TRUE(QTest::qWaitFor(c.acted, 10000));
        // Among these cases the discard question alone opens a box. Left open, it would keep the
        // keyboard and the next case could not focus the other field.
        if (QMessageBox* alert = view->discardAlert()) {
            QTest::keyClick(alert, Qt::Key_Escape);
            settle();
            EXPECT_EQ(QApplication::focusWidget(), view->textArea()) << "back to the text after the question";
        }
    }

    // Hidden (another pane shows), the view's keys are nobody's.
    view->hide();
    elsewhere->setFocus();
    press(window, Qt::Key_W);
    // Still 1, from the Ctrl+W in the table: the key pressed while hidden added nothing.
    EXPECT_EQ(closes, 1);
}

TEST_F(EditorTabViewTest, DiscardAsksThenShowsTheFileAsItIsNow) {
    files->setFile("/notes.txt", "saved");
    auto tab = tabOf("/notes.txt", false);
    auto view = show(tab);
    ASSERT_TRUE(loaded(*view));
    QTest::keyClick(view->textArea(), Qt::Key_Q);
    settle();
    ASSERT_TRUE(tab->isDirty());

    // The button gets the focus first, so that finding it in the text after Escape shows that the
    // view put it there and did not just restore the old place.
    view->button(Kind::discard)->setFocus();
    press(*view, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    QMessageBox* alert = view->discardAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Discard changes?"));
    EXPECT_TRUE(alert->findChildren<QLabel*>().size() > 0);
    EXPECT_EQ(EditorTabView::discardMessage(tab->fileName()),
              QStringLiteral("Revert \"notes.txt\" to the saved version?"));
    // Escape cancels: the edits stay.
    QTest::keyClick(alert, Qt::Key_Escape);
    settle();
    EXPECT_EQ(view->discardAlert(), nullptr);
    EXPECT_EQ(tab->text(), QStringLiteral("qsaved"));
    EXPECT_EQ(QApplication::focusWidget(), view->textArea()) << "the keyboard goes back to the text";

    // The file changes while the tab is dirty. Discarding must therefore read it again; putting
    // back the text of the first load would show "saved".
    files->setFile("/notes.txt", "changed on the server");
    view->button(Kind::discard)->click();
    alert = view->discardAlert();
    ASSERT_NE(alert, nullptr);
    QPushButton* discard = nullptr;
    // The box has a way to cancel too, so the button is picked by its label.
    for (auto* button : alert->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Discard")) discard = button;
    }
    ASSERT_NE(discard, nullptr);
    discard->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->loadedOnce() && !tab->isLoading(); }, 10000));
    settle();
    EXPECT_EQ(tab->text(), QStringLiteral("changed on the server"));
    EXPECT_FALSE(tab->isDirty());
    ASSERT_NE(view->textArea(), nullptr);
    EXPECT_EQ(view->textArea()->toPlainText(), QStringLiteral("changed on the server"));
    // If this fails, the message names the class and object name of the widget that has the focus,
    // or "none" where no widget has it.
    EXPECT_EQ(QApplication::focusWidget(), view->textArea())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "");
}

TEST_F(EditorTabViewTest, EditsInALongTextKeepEveryOtherLineBreakAsItWas) {
    // Long enough that the editor follows edits by block, not by counting.
    std::string text;
    const char* const breaks[] = {"\r\n", "\n", "\r", "\xE2\x80\xA9"};
    for (int line = 0; line < 400; ++line) text += "line " + std::to_string(line) + " \xC2\xA0 text" + breaks[line % 4];
    files->setFile("/long.txt", text);
    auto tab = tabOf("/long.txt", false);
    auto view = show(tab);
    ASSERT_TRUE(loaded(*view));
    PlainTextEditor* area = view->textArea();
    ASSERT_NE(area, nullptr);
    for (int down = 0; down < 201; ++down) QTest::keyClick(area, Qt::Key_Down);
    QTest::keyClick(area, Qt::Key_Home);
    QTest::keyClick(area, Qt::Key_X);
    std::string expected = text;
    const std::string line201 = "line 201 ";
    const auto at = expected.find(line201);
    ASSERT_NE(at, std::string::npos);
    expected.insert(at, "x");
    // Cuts 48 bytes around the edit, 24 on each side, so that a failure prints a readable piece.
    // The whole text is then compared as a bool, which keeps 400 lines out of the output.
    const auto window = [&](const std::string& whole) { return whole.substr(at - 24, 48); };
    EXPECT_EQ(window(tab->text().toStdString()), window(expected));
    EXPECT_EQ(tab->text().toStdString() == expected, true);
    // Joining two lines removes exactly the break between them.
    QTest::keyClick(area, Qt::Key_Left);
    // Left has moved the caret before the typed "x", to the start of the line, so one Backspace
    // takes away the break. In the editor that is a single step, in the file two bytes, and the
    // "x" stays.
    QTest::keyClick(area, Qt::Key_Backspace);
    expected.erase(at - 2, 2);  // line 200 ends with CR LF
    EXPECT_EQ(window(tab->text().toStdString()), window(expected));
    EXPECT_EQ(tab->text().toStdString() == expected, true);
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_Y);
    EXPECT_EQ(tab->text().toStdString() == expected + "y", true);
}

TEST_F(EditorTabViewTest, TheViewPaintsInADarkAndALightTheme) {
    files->setFile("/etc/nginx/a-rather-long-configuration-file-name-for-the-header.conf",
                   "server {\n    listen 80;\n    server_name example.org;\n}\n");
    files->setFile("/latin1.txt", "caf\xE9\n");
    struct Shot {
        const char* name;
        std::string path;
        bool readOnly;
    };
    // The third file is missing on purpose. loaded accepts a failed tab, so the error page is
    // painted too.
    for (const Shot& shot : {Shot{"editor-dirty", "/etc/nginx/a-rather-long-configuration-file-name-for-the-header.conf", false},
                             Shot{"editor-not-utf8", "/latin1.txt", false},
                             Shot{"editor-failed", "/missing.txt", true}}) {
        auto tab = tabOf(shot.path, shot.readOnly);
        auto view = show(tab);
        ASSERT_TRUE(loaded(*view));
        if (std::string(shot.name) == "editor-dirty") {
            QTest::keyClick(view->textArea(), Qt::Key_NumberSign);
            settle();
        }
        // The theme changes while the view is on screen, so this also covers repainting an open
        // view. The palette is applied after setCurrent, since it is the new theme's, and settle
        // lets the change reach the widgets before the picture is taken.
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            holder.theme.setCurrent(id);
            applyApplicationTheme(holder.theme.palette());
            settle();
            const QImage image = view->grab().toImage();
            // An image of one colour means that nothing was painted. Three tabs in two themes give
            // six pictures, named by tab and theme.
            EXPECT_FALSE(singleColour(image));
            EXPECT_TRUE(image.save(screenshotPath(QString::fromUtf8(shot.name), id)));
        }
    }
}

// A typed character on a real server: only that character changes.
using EditorRoundTripTest = EditorServerFixture;

TEST_F(EditorRoundTripTest, OneTypedCharacterChangesOnlyThatCharacterInTheFile) {
    // This fixture brings a server but no theme. Declared before the view, the holder outlives it.
    ThemeHolder holder;
    // Holds CR LF, a lone CR, a no-break space, U+2028 and U+2029, which a plain trip through a
    // text widget would flatten, and has no line end at the end, which a save must not add.
    const std::string original = "crlf\r\nlone cr\rnbsp\u00A0 ls\u2028ps\u2029\ttab\r\nno final newline";
    const std::string path = file("exact.txt", original);
    auto tab = std::make_shared<EditorTab>(server, path, false);
    EditorTabView view(tab, false, {}, holder.theme);
    view.resize(600, 400);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->loadedOnce(); }, 20000));
    settle();
    ASSERT_NE(view.textArea(), nullptr);
    // The caret starts at the start; one step right, then a character.
    QTest::keyClick(view.textArea(), Qt::Key_Right);
    QTest::keyClick(view.textArea(), Qt::Key_Z);
    settle();
    // Saves through the shortcut and not through the tab, so the whole way from the key to the
    // server's file is covered.
    QTest::keyClick(view.windowHandle(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->savedOnce(); }, 20000));
    // The caret stood after the "c", so "crlf" becomes "czrlf" and all the bytes from index 1 on
    // follow unchanged.
    EXPECT_EQ(readBytes(path), "c" + std::string("z") + original.substr(1));
}

}  // namespace
}  // namespace orrindel::test
