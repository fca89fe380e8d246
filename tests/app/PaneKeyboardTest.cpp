// Two panes of one file-browser tab driven from the keyboard, wired to the
// tab as the pane column wires them; and the list following its cursor and
// reveal requests.
#include "PaneViewTestSupport.hpp"

#include <app/platform/Shortcuts.hpp>
#include <app/sftp-panes/KeyCapture.hpp>
#include <app/sftp-panes/SFTPTab.hpp>

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

using Lines = std::vector<std::string>;
using Side = SFTPTab::Side;

// Records the keys that come up to it, but for the modifier keys themselves.
class KeySink final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // QTest presses the held modifiers as keys of their own before the key itself, so Alt+A
        // would otherwise leave two entries here instead of one.
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) {
            keys.push_back(key);
        }
        // Accepting ends the key's way up; what lands in `keys` is a key that the focused widget
        // and its parents ignored.
        event->accept();
    }
};

class PaneKeyboardTest : public PaneViewFixture {
protected:
    PaneKeyboardTest() {
        open();
        // The right pane gets its own provider on the same folder R, so both sides list the same
        // tree. Its cursor is then cleared, so that the first Tab into it has to supply one.
        run(*right, attach(right, std::make_shared<LocalFileProvider>(R, false)));
        right->setCursorPath(std::nullopt);
        auto* layout = new QHBoxLayout(&window);
        left = makeSide(Side::left, log);
        other = makeSide(Side::right, rightLog);
        elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
        layout->addWidget(left);
        layout->addWidget(other);
        layout->addWidget(elsewhere);
        // Both views are brought up to date on either signal, since a switch turns one pane on and
        // the other off. `sideOf` compares against `left`, so this may run only once `left` and
        // `other` are set.
        const auto followTab = [this] {
            for (SFTPPaneView* view : {left, other}) {
                view->setActive(sideOf(view) == tab.activeSide());
                view->setFocusBump(tab.focusBump());
            }
        };
        // `&window` is the context object: the connection ends with the window, and with it the
        // views that the lambda reaches.
        QObject::connect(&tab, &SFTPTab::activeSideChanged, &window, followTab);
        QObject::connect(&tab, &SFTPTab::focusBumpChanged, &window, followTab);
        window.resize(1200, 400);
        window.show();
        window.activateWindow();
        // Focus and window shortcuts need an active window. EXPECT is used because a gtest ASSERT
        // returns from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    Side sideOf(const SFTPPaneView* view) const { return view == left ? Side::left : Side::right; }

    // The pane column's wiring of one side.
    SFTPPaneView* makeSide(Side side, CallbackLog& into) {
        // Starts from the recording callbacks and replaces three of them. Switching and activating
        // still leave a line in `into` before they change the tab; an action goes to the tab
        // alone, so the tests below read it from `tab.actionRequest()` and not from the log.
        PaneViewCallbacks callbacks = into.callbacks();
        callbacks.onSwitchPane = [this, &into] {
            into.lines.push_back("switch pane");
            tab.switchActiveSide();
        };
        callbacks.onAction = [this](PaneAction action) { tab.postAction(action); };
        callbacks.onActivate = [this, side, &into] {
            into.lines.push_back("activate");
            tab.activate(side);
        };
        // The view starts with the tab's current state, because `followTab` runs on later changes
        // and would not correct a wrong first value. The layout hands the view to the window,
        // which deletes it.
        return new SFTPPaneView(tab.pane(side), QStringLiteral("Local"), std::move(callbacks),
                                tab.activeSide() == side, tab.focusBump(), theme);
    }

    // Asks the window for its own focus child, which it remembers even while another window is
    // active.
    QWidget* focused() const { return window.focusWidget(); }

    std::shared_ptr<PaneModel> right = makePane(QStringLiteral("right"));
    // Members are destroyed in reverse order: the window and its views go first, then `rightLog`
    // and `tab`, which the views' callbacks refer to. Moving `window` above them would break that.
    SFTPTab tab{pane, right};
    CallbackLog rightLog;
    KeySink window;
    SFTPPaneView* left;
    SFTPPaneView* other;
    QPushButton* elsewhere;
};

TEST_F(PaneKeyboardTest, TabAndBacktabHandTheKeyboardToTheOtherPane) {
    ASSERT_EQ(focused(), left->list());
    QTest::keyClick(focused(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(tab.activeSide(), Side::right);
    EXPECT_EQ(focused(), other->list()) << "the other pane's list, not Qt's next widget";
    // `visibleEntries()` does not hold the ".." row, so the new cursor lands on the first real
    // entry and not on the parent row.
    EXPECT_EQ(right->cursorPath(), right->visibleEntries().front().path) << "the pane gets a cursor";
    EXPECT_EQ(log.take(), Lines{"switch pane"});

    // Shift+Tab reaches Qt widgets as Key_Backtab with Shift held, so the test sends that form.
    // The press starts in the right pane, hence the check of `rightLog` below.
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(tab.activeSide(), Side::left);
    EXPECT_EQ(focused(), left->list());
    EXPECT_EQ(rightLog.take(), Lines{"switch pane"});
    // One bump for each of the two switches. The bump is what tells a view to take the keyboard
    // again.
    EXPECT_EQ(tab.focusBump(), 2);
    EXPECT_TRUE(window.keys.empty());
}

TEST_F(PaneKeyboardTest, KeysTheTableLeavesGoOnToTheParent) {
    pane->setCursorPath(at("Docs"));
    // None of these has a meaning for the pane without a modifier: deleting is Ctrl+Backspace, and
    // a comma does not start a search by name.
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Escape, Qt::Key_Delete, Qt::Key_Comma}) {
        QTest::keyClick(focused(), key);
    }
    QTest::keyClick(focused(), Qt::Key_A, Qt::AltModifier);
    settle();
    EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_Left, Qt::Key_Right, Qt::Key_Escape, Qt::Key_Delete,
                                             Qt::Key_Comma, Qt::Key_A}));
    EXPECT_EQ(pane->cursorPath(), at("Docs"));

    // Keypad Enter opens the folder under the cursor.
    QTest::keyClick(focused(), Qt::Key_Enter, Qt::KeypadModifier);
    // The folder is listed asynchronously. The path alone is not enough to wait for, as the
    // listing may still be running when it has changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->path() == at("Docs") && !pane->isLoading(); }));
    EXPECT_EQ(focused(), left->list());
}

TEST_F(PaneKeyboardTest, CtrlWithReturnOrKeypadEnterEditsAndPlainReturnStillOpens) {
    // The cursor is on a file, where plain Return would begin a rename. That makes an edit request
    // with no rename tell the two bindings apart.
    pane->setCursorPath(at("report.final.txt"));
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } edits[] = {
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier},
        {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Without clearing, the request left by Ctrl+Return would satisfy the check for
        // Ctrl+keypad Enter.
        tab.clearActionRequest();
        QTest::keyClick(focused(), edit.key, edit.modifiers);
        ASSERT_TRUE(tab.actionRequest().has_value());
        EXPECT_EQ(tab.actionRequest()->action, PaneAction::edit);
        EXPECT_EQ(pane->renamingPath(), std::nullopt) << "no rename starts";
        EXPECT_EQ(focused(), left->list());
    }
    tab.clearActionRequest();
    pane->setCursorPath(at("Docs"));
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->path() == at("Docs") && !pane->isLoading(); }));
    EXPECT_FALSE(tab.actionRequest().has_value());
}

TEST_F(PaneKeyboardTest, APaneKeyWinsOverAWindowShortcutOnTheSameKeys) {
    // The main window's New Host holds Ctrl+Shift+N for the whole window.
    QAction newHost(QStringLiteral("New Host"));
    // The action lives on the stack and is added to the window without ownership; it leaves the
    // window by itself when it is destroyed.
    newHost.setShortcut(commandShortcut(Qt::Key_N));
    newHost.setShortcutContext(Qt::WindowShortcut);
    window.addAction(&newHost);
    int newHosts = 0;
    QObject::connect(&newHost, &QAction::triggered, [&] { ++newHosts; });

    ASSERT_EQ(focused(), left->list());
    // A focused widget beats a shortcut in Qt by accepting the ShortcutOverride event, which QTest
    // sends ahead of the key press. If the pane left that event alone, `newHosts` would be 1 and
    // no request would be posted.
    QTest::keyClick(focused(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    ASSERT_TRUE(tab.actionRequest());
    EXPECT_EQ(tab.actionRequest()->action, PaneAction::newFolder);
    EXPECT_EQ(newHosts, 0);

    // A second post of the same action is a new request.
    const QUuid first = tab.actionRequest()->id;
    // The request is read without settling, so the post has to happen within the key press itself.
    // Comparing ids is the way to tell two requests for the same action apart.
    QTest::keyClick(focused(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(tab.actionRequest()->id, first);
    tab.clearActionRequest();

    // Ctrl+D on a Cyrillic layout: the key in D's place.
    QTest::sendKeyEvent(QTest::Press, focused(), static_cast<Qt::Key>(0x412), QStringLiteral("\u0432"),
                        Qt::ControlModifier);
    settle();
    // QTest gives no scan code: without one the letter is not D.
    EXPECT_FALSE(tab.actionRequest());
    // Built by hand because the fourth argument, the native scan code, is needed: 40 is the key in
    // D's place, so Ctrl with the letter 0x412 is read as Ctrl+D and asks for a copy.
    QKeyEvent cyrillicD(QEvent::KeyPress, 0x412, Qt::ControlModifier, 40, 0, 0, QString());
    QApplication::sendEvent(focused(), &cyrillicD);
    ASSERT_TRUE(tab.actionRequest());
    EXPECT_EQ(tab.actionRequest()->action, PaneAction::copy);
    tab.clearActionRequest();

    // The counterpart of the first half: the count going from 0 to 1 shows that the shortcut was
    // live, so the earlier 0 came from the pane taking the key.
    elsewhere->setFocus();
    QTest::keyClick(focused(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(newHosts, 1) << "with the keyboard elsewhere the window's shortcut fires";
    EXPECT_FALSE(tab.actionRequest());
}

TEST_F(PaneKeyboardTest, ReturnRenamesAFileInPlaceAndThePaneTakesTheKeyboardBack) {
    pane->setCursorPath(at("Makefile"));
    QTest::keyClick(focused(), Qt::Key_Return);
    settle();
    ASSERT_NE(left->renameField(), nullptr);
    EXPECT_EQ(focused(), left->renameField());
    // The capture has to stand down during a rename, or the pane would take the letters and arrows
    // meant for the field.
    EXPECT_FALSE(left->keyCapture().isActive());

    // Letters, Space and arrows go to the field, not to the pane.
    QTest::keyClicks(focused(), QStringLiteral(" d"));
    QTest::keyClick(focused(), Qt::Key_Down);
    settle();
    // Down leaves the cursor on the renamed row, and the typed " d" lands behind the existing
    // name: "Makefile" becomes "Makefile d".
    EXPECT_EQ(pane->cursorPath(), at("Makefile"));
    EXPECT_EQ(left->renameText(), QStringLiteral("Makefile d"));

    QTest::keyClick(focused(), Qt::Key_Return);
    settle();
    // The order matters: the new name is reported first, then the pane is activated. Return
    // pressed in the field commits the rename and does not reach the pane as a second Return.
    EXPECT_EQ(log.take(), (Lines{"rename " + at("Makefile") + " [Makefile d]", "activate"}));
    EXPECT_EQ(pane->renamingPath(), std::nullopt);
    EXPECT_EQ(focused(), left->list());
    EXPECT_TRUE(left->keyCapture().isActive());
}

// The list keeps the cursor row and revealed rows in sight.
class PaneFollowerTest : public PaneViewFixture {
protected:
    PaneFollowerTest() {
        open();
        std::vector<FileEntry> many;
        // Numbers are padded to four digits, file0000 to file0999, so the order by name equals the
        // order by number. The entries are set on the model directly and do not exist on disk.
        for (int i = 0; i < 1000; ++i) many.push_back(entry(R, QStringLiteral("file%1").arg(i, 4, 10, QLatin1Char('0')).toStdString()));
        pane->setEntries(std::move(many));
        pane->setCursorPath(std::nullopt);
    }

    // Whether row `path` lies whole inside the list's viewport.
    static bool inSight(const SFTPPaneView& view, const std::string& path) {
        // `visualRect` is in viewport coordinates, so a row scrolled away has a rectangle outside
        // it. `contains` wants the whole row; one that is cut off at an edge does not count.
        const QRect rect = view.list()->visualRect(view.rows().index(view.rows().rowOf(path)));
        return view.list()->viewport()->rect().contains(rect);
    }
};

TEST_F(PaneFollowerTest, TheCursorRowIsScrolledIntoView) {
    auto view = makeView();
    show(*view);
    const std::string far = at("file0900");
    // Guards the test's premise: were the row in sight from the start, the check after the scroll
    // would prove nothing.
    ASSERT_FALSE(inSight(*view, far));
    pane->setCursorPath(far);
    settle();
    EXPECT_TRUE(inSight(*view, far));

    // Moved by keys: Up from no cursor goes to the last row, a letter to the first name.
    pane->setCursorPath(std::nullopt);
    // Back to the top, since the list still stands near row 900 and the last row might already be
    // close to view.
    view->list()->verticalScrollBar()->setValue(0);
    QTest::keyClick(view->list(), Qt::Key_Up);
    EXPECT_EQ(pane->cursorPath(), at("file0999"));
    EXPECT_TRUE(inSight(*view, at("file0999"))) << "at once, without waiting for the event loop";
    // The search starts below the cursor and wraps: nothing follows file0999, so F finds file0000
    // at the top.
    QTest::keyClick(view->list(), Qt::Key_F);
    EXPECT_EQ(pane->cursorPath(), at("file0000"));
    EXPECT_TRUE(inSight(*view, at("file0000")));
}

TEST_F(PaneFollowerTest, ARevealScrollsTenTimesAndClearsOnlyItsOwnRequest) {
    // Each task on its own: ten scrolls, then the request cleared.
    std::vector<std::string> scrolled;
    // The request is set before its task starts, because the task clears it at the end only if it
    // still names the task's own row.
    pane->setRevealRequest(at("file0500"));
    spawnOnGui(pane.get(), revealPaneRow(pane, [&](const std::string& path) { scrolled.push_back(path); },
                                         at("file0500"), std::chrono::milliseconds(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->revealRequest(); }));
    EXPECT_EQ(scrolled, std::vector<std::string>(10, at("file0500")));

    // A newer request made while the first runs stays for its own task.
    scrolled.clear();
    pane->setRevealRequest(at("file0100"));
    bool replaced = false;
    spawnOnGui(pane.get(), revealPaneRow(
                               pane,
                               [&](const std::string& path) {
                                   scrolled.push_back(path);
                                   // Half way through its ten scrolls the task finds its request
                                   // replaced. It goes on scrolling to file0100 up to ten, but
                                   // must leave file0200 in place at the end.
                                   if (scrolled.size() == 5) {
                                       pane->setRevealRequest(at("file0200"));
                                       replaced = true;
                                   }
                               },
                               at("file0100"), std::chrono::milliseconds(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrolled.size() == 10; }));
    // Ten scrolls do not yet mean that the task is done; settling gives its last step, the one
    // that could clear the request, time to run.
    settle();
    EXPECT_TRUE(replaced);
    EXPECT_EQ(pane->revealRequest(), at("file0200"));

    // The view's follower: the row ends in the middle of the list.
    pane->setRevealRequest(std::nullopt);
    auto view = makeView();
    // Set before the view is shown and the request made, so the ten scrolls take milliseconds
    // instead of the view's usual interval.
    view->setRevealInterval(std::chrono::milliseconds(1));
    show(*view);
    pane->setRevealRequest(at("file0700"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->revealRequest(); }));
    const QRect rect = view->list()->visualRect(view->rows().index(view->rows().rowOf(at("file0700"))));
    // One row height of tolerance, since rows and viewport seldom line up so that both centres
    // fall on the same pixel.
    EXPECT_LE(std::abs(rect.center().y() - view->list()->viewport()->rect().center().y()), rect.height());
}

}  // namespace
}  // namespace orrindel::test
