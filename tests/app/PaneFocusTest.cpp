// Who has the keyboard: the key capture's rules on plain widgets, and two
// pane views in one window handing the keyboard between them.
#include "PaneViewTestSupport.hpp"

#include <app/sftp-panes/KeyCapture.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

using Lines = std::vector<std::string>;

// Records the keys that reach it.
class KeySink final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        keys.push_back(event->key());
        event->accept();
    }
};

// A window holding a capture's target beside a field that can take the
// keyboard from it.
class KeyCaptureTest : public ::testing::Test {
protected:
    KeyCaptureTest() {
        auto* layout = new QHBoxLayout(&window);
        target = new KeySink;
        target->setFocusPolicy(Qt::StrongFocus);
        other = new QLineEdit;
        layout->addWidget(target);
        layout->addWidget(other);
        capture = new KeyCapture(*target);
    }

    void showWindow() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }
    bool targetHasFocus() const { return window.focusWidget() == target; }

    KeySink window;
    KeySink* target;
    QLineEdit* other;
    KeyCapture* capture;
};

TEST_F(KeyCaptureTest, ACaptureTakesTheKeyboardOncePerNewBumpAndOnlyWhileActive) {
    EXPECT_EQ(capture->lastBump(), std::numeric_limits<std::int64_t>::min());
    capture->update(false, 1);
    showWindow();
    other->setFocus();
    settle();
    EXPECT_FALSE(targetHasFocus()) << "created inactive, it never takes the keyboard";

    capture->update(true, 1);
    EXPECT_TRUE(targetHasFocus());
    EXPECT_EQ(capture->lastBump(), 1);

    other->setFocus();
    capture->update(true, 1);
    EXPECT_FALSE(targetHasFocus()) << "the same bump again does nothing";

    capture->update(true, 2);
    EXPECT_TRUE(targetHasFocus());
    capture->update(true, 3);
    EXPECT_EQ(capture->lastBump(), 2) << "already holding the keyboard, it records nothing";
    other->setFocus();
    capture->update(true, 3);
    EXPECT_TRUE(targetHasFocus()) << "so the unrecorded bump takes the keyboard back";
    EXPECT_EQ(capture->lastBump(), 3);

    capture->update(false, 3);
    EXPECT_FALSE(targetHasFocus());
    EXPECT_EQ(window.focusWidget(), nullptr) << "given up, the window keeps no focus";
    EXPECT_EQ(capture->lastBump(), 3);
}

TEST_F(KeyCaptureTest, UpdatedBeforeItsWindowIsShownItTakesTheKeyboardWhenShown) {
    capture->update(true, 7);
    EXPECT_EQ(capture->lastBump(), KeyCapture::neverBumped) << "nothing happens out of a window";
    showWindow();
    EXPECT_TRUE(targetHasFocus());
    EXPECT_EQ(capture->lastBump(), KeyCapture::neverBumped) << "the grab on showing records no bump";

    // Shown again after becoming inactive: no grab.
    target->hide();
    other->setFocus();
    capture->update(false, 7);
    target->show();
    settle();
    EXPECT_EQ(window.focusWidget(), other);
}

TEST_F(KeyCaptureTest, KeysReachTheHandlerFirstAndWhatItLeavesGoesOn) {
    showWindow();
    capture->update(true, 1);
    ASSERT_TRUE(targetHasFocus());
    std::vector<int> handled;
    QTest::keyClick(target, Qt::Key_A);
    EXPECT_EQ(target->keys, std::vector<int>{Qt::Key_A}) << "without a handler every key goes on";

    capture->setOnKey([&](const QKeyEvent& key) {
        handled.push_back(key.key());
        return key.key() == Qt::Key_Down;
    });
    QTest::keyClick(target, Qt::Key_Down);
    QTest::keyClick(target, Qt::Key_B);
    EXPECT_EQ(handled, (std::vector<int>{Qt::Key_Down, Qt::Key_B}));
    EXPECT_EQ(target->keys, (std::vector<int>{Qt::Key_A, Qt::Key_B})) << "a handled key ends at the handler";
}

// Two panes side by side, as a file-browser tab shows them.
class PaneFocusTest : public PaneViewFixture {
protected:
    PaneFocusTest() {
        open();
        run(*right, attach(right, std::make_shared<LocalFileProvider>(R, false)));
        auto* layout = new QHBoxLayout(&window);
        left = new SFTPPaneView(pane, QStringLiteral("Local"), columnCallbacks(log, left), true, 1, theme);
        other = new SFTPPaneView(right, QStringLiteral("Local"), columnCallbacks(rightLog, other), false, 1, theme);
        layout->addWidget(left);
        layout->addWidget(other);
        window.resize(1100, 400);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    // What the pane column does when a side becomes the active one.
    void activate(SFTPPaneView* view) {
        ++bump;
        left->setActive(view == left);
        other->setActive(view == other);
        left->setFocusBump(bump);
        other->setFocusBump(bump);
    }

    // The log's callbacks, and an activation makes the view's side active.
    PaneViewCallbacks columnCallbacks(CallbackLog& into, SFTPPaneView*& view) {
        PaneViewCallbacks callbacks = into.callbacks();
        callbacks.onActivate = [this, &into, &view] {
            into.lines.push_back("activate");
            activate(view);
        };
        return callbacks;
    }

    QWidget* focused() const { return window.focusWidget(); }

    std::shared_ptr<PaneModel> right = makePane(QStringLiteral("right"));
    CallbackLog rightLog;
    QWidget window;
    SFTPPaneView* left;
    SFTPPaneView* other;
    std::int64_t bump = 1;
};

TEST_F(PaneFocusTest, TheActivePaneTakesTheKeyboardOnEachBumpAndTheOtherGivesItUp) {
    EXPECT_EQ(focused(), left->list()) << "the active pane takes the keyboard once shown";
    activate(other);
    EXPECT_EQ(focused(), other->list());
    EXPECT_FALSE(left->keyCapture().isActive());
    activate(left);
    EXPECT_EQ(focused(), left->list());

    // The path field keeps the keyboard it was given over later bumps;
    // Escape hands it back to the list.
    left->pathField()->setFocus();
    activate(left);
    EXPECT_EQ(focused(), left->pathField());
    QTest::keyClick(left->pathField(), Qt::Key_Escape);
    EXPECT_EQ(focused(), left->list());

    // A click on a row of the inactive pane.
    QWidget* viewport = other->list()->viewport();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      viewport->mapTo(&window, pointIn(*other, rowOf(*other, at("Docs")))));
    EXPECT_EQ(focused(), other->list());
    EXPECT_TRUE(other->isActive());
    EXPECT_TRUE(other->rowLook(rowOf(*other, at("Docs"))).outlined);
    EXPECT_FALSE(left->rowLook(rowOf(*left, *pane->cursorPath())).outlined);
    EXPECT_EQ(rightLog.take(), Lines{"activate"});

    // Without a cursor on a row, the list as a whole shows it has the keyboard.
    EXPECT_FALSE(other->outlinesList());
    run(*right, right->navigateTo(at("empty")));
    EXPECT_EQ(right->cursorPath(), std::nullopt);
    EXPECT_TRUE(other->outlinesList());
    EXPECT_FALSE(left->outlinesList()) << "the inactive pane shows nothing";
    right->setCursorPath("..");
    EXPECT_FALSE(other->outlinesList()) << "the row's outline shows it";

    // A pane without a file system takes no keys.
    right->reset();
    EXPECT_FALSE(other->keyCapture().isActive());
    EXPECT_EQ(focused(), nullptr);
}

TEST_F(PaneFocusTest, ARenameTakesTheKeyboardFromThePaneAndCommitsWhenAClickTakesItAway) {
    const FileEntry makefile = *left->rows().row(rowOf(*left, at("Makefile"))).entry;
    left->runMenuCommand(PaneMenuCommand::rename, makefile);
    settle();
    ASSERT_NE(left->renameField(), nullptr);
    EXPECT_FALSE(left->keyCapture().isActive()) << "no keys for the pane while its rename is open";
    EXPECT_EQ(focused(), left->renameField());
    QTest::keyClicks(left->renameField(), QStringLiteral(".bak"));

    // A click on a row of the other pane.
    QWidget* viewport = other->list()->viewport();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      viewport->mapTo(&window, pointIn(*other, rowOf(*other, at("README.MD")))));
    settle();
    EXPECT_EQ(log.take(), (Lines{"rename " + at("Makefile") + " [Makefile.bak]", "activate"}));
    EXPECT_TRUE(other->isActive());
    EXPECT_EQ(rightLog.take(), Lines{"activate"});
    EXPECT_EQ(left->renameField(), nullptr);
    EXPECT_EQ(pane->renamingPath(), std::nullopt);
    EXPECT_EQ(focused(), other->list());
    EXPECT_EQ(right->selection(), std::set<std::string>{at("README.MD")});
}

}  // namespace
}  // namespace orrindel::test
