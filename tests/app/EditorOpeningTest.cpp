// Opening editor tabs from panes, going back to them, the editor pane of
// the window, and unsaved editors kept across a lock.
#include "EditorTestSupport.hpp"
#include "WorkspaceTestSupport.hpp"

#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/PaneHost.hpp>
#include <app/sftp-tab/EditorTabView.hpp>
#include <app/sftp-tab/KeptEditorTabs.hpp>
#include <app/shell/RootView.hpp>

#include <QPointer>
#include <QPushButton>

namespace orrindel::test {
namespace {

// Works on the fixture's in-memory files, so these cases need no server.
class EditorOpeningTest : public WorkspaceFixture {
protected:
    // Looks up the tab the pane names by its id. Null when the pane shows something else, or names
    // a tab that is no longer in the list.
    std::shared_ptr<EditorTab> shownEditor() const {
        if (model->pane().kind() != ContentPane::Kind::editor) return nullptr;
        for (const auto& tab : model->editorTabs()) {
            if (tab->id() == model->pane().tab()) return tab;
        }
        return nullptr;
    }
};

TEST_F(EditorOpeningTest, TheSameFileOpensOneTabAndEachOriginItsOwn) {
    files->setFile("/etc/hosts", "127.0.0.1 localhost\n");
    model->openEditorTab(files, "/etc/hosts", false);
    const auto first = shownEditor();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->readOnly());

    // Leaving the editor first makes the check below meaningful: the second opening has to bring
    // the existing tab back into view.
    model->setPane(ContentPane::sessions());
    model->openEditorTab(files, "/etc/hosts", true);
    EXPECT_EQ(shownEditor(), first);
    EXPECT_FALSE(first->readOnly()) << "a second opening leaves the tab editable";
    EXPECT_EQ(model->editorTabs().size(), 1u);

    // The path is the same but the origin differs, so a second tab opens. Being new, it does take
    // the read-only flag that the existing tab ignored.
    auto other = std::make_shared<testing::FakeProvider>("db@10.0.0.2", true);
    other->setFile("/etc/hosts", "other");
    model->openEditorTab(other, "/etc/hosts", true);
    EXPECT_EQ(model->editorTabs().size(), 2u);
    EXPECT_NE(shownEditor(), first);
    EXPECT_TRUE(shownEditor()->readOnly());
}

TEST_F(EditorOpeningTest, BackToDirShowsTheOriginAndRefreshesItOnlyAfterASave) {
    const auto browser = openFileBrowser();
    const auto elsewhere = openFileBrowser();
    // The pane shown when the editor opens becomes its origin, so this has to come before
    // openEditorTab. Otherwise the browser opened last could be taken for it.
    model->setPane(ContentPane::sftp(browser->id()));
    int refreshes = 0;
    files->setFile("/docs/a.txt", "a");
    model->openEditorTab(files, "/docs/a.txt", false, [&] { ++refreshes; });
    const auto editor = shownEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(model->canReturnFromEditor(editor->id()));

    model->returnFromEditor(editor);
    EXPECT_EQ(model->pane(), ContentPane::sftp(browser->id()));
    EXPECT_EQ(refreshes, 0) << "nothing was saved";

    // Opened again from another pane: the first origin stays, the new way
    // back replaces the old one.
    model->setPane(ContentPane::sftp(elsewhere->id()));
    int otherRefreshes = 0;
    model->openEditorTab(files, "/docs/a.txt", true, [&] { ++otherRefreshes; });
    // The text is loaded before it is changed, and the save succeeds although the second opening
    // asked for read-only, since the tab stayed editable.
    runOn(*editor, editor->load());
    editor->setText(QStringLiteral("changed"));
    ASSERT_TRUE(runOn(*editor, editor->save()));
    model->returnFromEditor(editor);
    EXPECT_EQ(model->pane(), ContentPane::sftp(browser->id()));
    // Only the callback from the latest opening runs: the first counter stays at 0 and the second
    // goes to 1, while the pane shown is still the first browser.
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(otherRefreshes, 1);
    EXPECT_TRUE(model->editorTabs().size() == 1u) << "the editor stays open";

    model->closeSFTPTab(browser);
    EXPECT_FALSE(model->canReturnFromEditor(editor->id()));
    // Shows the editor again, so that a return without an origin can be seen to leave the pane
    // alone.
    model->setPane(ContentPane::editor(editor->id()));
    model->returnFromEditor(editor);
    EXPECT_EQ(model->pane(), ContentPane::editor(editor->id())) << "no origin: nothing happens";
}

TEST_F(EditorOpeningTest, TheChipShowsTheUnsavedDot) {
    const auto editor = openEditor("a.txt");
    const StripRef ref = StripRef::editor(editor->id());
    EXPECT_FALSE(model->chipFace(ref).unsaved);
    int changes = 0;
    QObject::connect(model.get(), &MainWindowModel::stripChanged, [&] { ++changes; });
    editor->setText(QStringLiteral("typed"));
    EXPECT_TRUE(model->chipFace(ref).unsaved);
    // Only a change at all is required; how many signals one edit sends is left open.
    EXPECT_GT(changes, 0);
    EXPECT_EQ(model->chipFace(ref).title, QStringLiteral("a.txt"));
    EXPECT_EQ(model->chipFace(ref).icon, QStringLiteral("doc.text"));
    // The dot follows a comparison with the saved text, not a record of edits, so typing the old
    // text back clears it.
    editor->setText(QStringLiteral("saved"));
    EXPECT_FALSE(model->chipFace(ref).unsaved) << "typed back to the saved text";
}

TEST_F(EditorOpeningTest, TheWindowShowsANewEditorViewEachTimeAndItsBackToDirFollowsTheOrigin) {
    auto view = std::make_unique<MainWindowView>(database(), environment());
    view->resize(1000, 640);
    view->show();
    MainWindowModel& window = view->model();
    auto tabs = window.sftpTabs();
    // The window has its own model, separate from the fixture's, so the browser tab is built by
    // hand and put into that one.
    auto browser = std::make_shared<SFTPTab>(std::make_shared<PaneModel>(QStringLiteral("left"), preferences),
                                             std::make_shared<PaneModel>(QStringLiteral("right"), preferences));
    window.setSftpTabs({browser});
    window.setPane(ContentPane::sftp(browser->id()));
    files->setFile("/a.txt", "a");
    window.openEditorTab(files, "/a.txt", false);
    settle();
    // The QPointer turns null when the view is destroyed, which is how the test tells an updated
    // view from a replaced one.
    QPointer<EditorTabView> first = qobject_cast<EditorTabView*>(view->paneHost()->paneView());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->button(EditorToolbarButton::Kind::backToDir)->isEnabled());
    window.closeSFTPTab(browser);
    settle();
    // Closing the browser must update the button in the view already shown, not build a new view.
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->button(EditorToolbarButton::Kind::backToDir)->isEnabled());

    window.setPane(ContentPane::sessions());
    settle();
    // Widgets given to deleteLater go only when their DeferredDelete event is delivered, so it is
    // forced here before checking that the view is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    window.setPane(ContentPane::editor(window.editorTabs().front()->id()));
    settle();
    auto* second = qobject_cast<EditorTabView*>(view->paneHost()->paneView());
    ASSERT_NE(second, nullptr);
    // The origin was closed before this view existed, so it must read the state when it is built
    // and cannot wait for a signal.
    EXPECT_FALSE(second->button(EditorToolbarButton::Kind::backToDir)->isEnabled());
}

// Unsaved editors across a lock, on a real server.
class EditorLockTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before going on. An exception while the server starts becomes a failure with its
        // message.
        if (HasFatalFailure()) return;
        try {
            server = std::make_unique<EditorServer>();
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
    }
    // The reverse of SetUp: the server goes before the fixture it was started under. After a
    // failed start the pointer is null and the reset does nothing.
    void TearDown() override {
        server.reset();
        MainWindowFixture::TearDown();
    }

    std::unique_ptr<EditorServer> server;
};

// The path runs from typing through lock and unlock to a save over a new connection, then to a
// vault reset. Two editors are opened, but only one is changed, to show that just the unsaved one
// is kept.
TEST_F(EditorLockTest, AnUnsavedEditorComesBackAfterTheLockAndSavesOnceItsServerIsReachedAgain) {
    const std::string dirtyPath = server->file("dirty.txt", "before\n");
    const std::string cleanPath = server->file("clean.txt", "clean\n");
    RootView root(*app, sessions, recording, theme);
    root.resize(1000, 640);
    root.show();
    auto* first = qobject_cast<MainWindowView*>(root.currentScreen());
    ASSERT_NE(first, nullptr);

    // As a file-browser tab's pane would: its own connection, gone with it.
    const auto pane = server->connect();
    first->model().openEditorTab(pane, dirtyPath, false);
    const auto dirty = first->model().editorTabs().back();
    first->model().openEditorTab(pane, cleanPath, false);
    const auto clean = first->model().editorTabs().back();
    runOn(*dirty, dirty->load());
    runOn(*clean, clean->load());
    dirty->setText(QStringLiteral("typed before the lock\n"));

    app->lock();
    // Cuts the connection the editor was opened with, so the restored tab cannot save through it.
    server->endSessions(pane);
    // Makes sure widgets waiting for deletion since the lock are gone before the unlock, so the
    // editor has to survive without them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(app->unlock(password));
    // The unlock finishes its work on this queue; the new main window is there only after it has
    // run.
    queue->runAll();
    auto* second = qobject_cast<MainWindowView*>(root.currentScreen());
    ASSERT_NE(second, nullptr);
    MainWindowModel& window = second->model();
    ASSERT_EQ(window.editorTabs().size(), 1u) << "the clean editor is gone";
    const auto back = window.editorTabs().front();
    // The same object comes back, not a copy rebuilt from its text.
    EXPECT_EQ(back, dirty);
    EXPECT_EQ(back->text(), QStringLiteral("typed before the lock\n"));
    EXPECT_TRUE(back->isDirty());
    EXPECT_TRUE(window.chipFace(StripRef::editor(back->id())).unsaved);
    EXPECT_EQ(back->status(), QStringLiteral("Not connected to the server."));
    EXPECT_FALSE(window.canReturnFromEditor(back->id()));

    // The host's pane connects again; opening the file finds the tab.
    window.openEditorTab(server->connect(), dirtyPath, true);
    // The provider is a new object, yet the tab is found, so the match rests on server and path
    // and not on the connection.
    ASSERT_EQ(window.editorTabs().size(), 1u);
    EXPECT_EQ(window.pane(), ContentPane::editor(back->id()));
    EXPECT_EQ(back->status(), std::nullopt);
    // The opening asked for read-only, but the tab found keeps its own mode, which the save below
    // depends on.
    EXPECT_FALSE(back->readOnly());
    ASSERT_TRUE(runOn(*back, back->save()));
    EXPECT_EQ(readBytes(dirtyPath), "typed before the lock\n");

    // A reset takes what is kept with it.
    window.editorTabs().front()->setText(QStringLiteral("again"));
    app->lock();
    // Only root is used from here on, because the lock takes down the window that the window
    // reference belongs to.
    EXPECT_FALSE(root.keptEditors()->empty());
    std::optional<AppModel::ResetResult> reset;
    app->resetVault(nullptr, [&](AppModel::ResetResult result) { reset = result; });
    // No event runs in between, so the kept editors must be gone by the time resetVault returns.
    EXPECT_TRUE(root.keptEditors()->empty());
}

}  // namespace
}  // namespace orrindel::test
