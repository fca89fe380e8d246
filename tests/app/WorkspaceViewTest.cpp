// The detail column on screen: the empty state, the tab strip and its chips
// by mouse and keyboard, and the pane host that keeps every terminal alive
// across tab switches, locks and the end of the program. Terminals run a
// real local shell.
#include "WorkspaceTestSupport.hpp"

#include <app/forwarding/ForwardingViewPane.hpp>
#include <app/hosts-keys/KeyManagerView.hpp>
#include <app/hosts-keys/KnownHostsView.hpp>
#include <app/main-window/AlertPresenter.hpp>
#include <app/main-window/EmptyDetailView.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/PaneHost.hpp>
#include <app/main-window/SidebarView.hpp>
#include <app/main-window/StripChip.hpp>
#include <app/main-window/MainWindowToolBar.hpp>
#include <app/main-window/TabStripView.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>
#include <app/shell/RootView.hpp>
#include <app/terminal/TerminalController.hpp>

#include <file-transfer/TransferEngine.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace orrindel::test {
namespace {

void type(TerminalTab& tab, std::string_view text) {
    tab.controller().send(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

QString shownText(const TerminalTab& tab) { return transcript(*tab.controller().terminalView()).join('\n'); }

void pressCommand(QWidget* target, Qt::Key key) {
    QTest::keyClick(target, key, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
}

// Deletes what deleteLater left for the event loop.
void dropDeleted() {
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class WorkspaceViewTest : public MainWindowFixture {
protected:
    void SetUp() override {
        // The user's own start-up files would only slow the shells down.
        ::setenv("SHELL", "/bin/sh", 1);
        MainWindowFixture::SetUp();
    }

    void TearDown() override {
        for (const auto& tab : std::vector(sessions.tabs())) sessions.close(tab->id());
        MainWindowFixture::TearDown();
    }

    std::unique_ptr<MainWindowView> showView() { return showWindow({1000, 600}); }

    std::shared_ptr<TerminalTab> openLocal(const QString& title) {
        auto tab = sessions.open(title, TerminalTab::LocalSource{});
        EXPECT_TRUE(spinUntil([&] { return tab->controller().connected(); }));
        return tab;
    }

    static std::vector<StripRef> chipOrder(const MainWindowView& view) {
        std::vector<StripRef> refs;
        for (StripChip* chip : view.tabStrip()->chips()) refs.push_back(chip->ref());
        return refs;
    }
};

TEST_F(WorkspaceViewTest, TheDetailColumnShowsTheEmptyStateOrTheStripOverThePanes) {
    auto view = showView();
    MainWindowModel& model = view->model();
    auto* empty = qobject_cast<EmptyDetailView*>(view->emptyDetailView());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(view->detailColumn()->currentWidget(), empty);
    EXPECT_EQ(empty->textLabel()->text(), "Create a vault, then add a host");
    EXPECT_FALSE(view->tabStrip()->isVisible()) << "no strip without tabs";

    insert(vaultRecord("V1"));
    reload(model);
    EXPECT_EQ(empty->textLabel()->text(), "Double-click a host to connect, or Ctrl+Shift+T for a local terminal");

    // A manager pane open while the terminal area is shown: its chip over
    // the empty state.
    model.openManagerPane(ContentPane::keys());
    model.setPane(ContentPane::sessions());
    EXPECT_EQ(view->detailColumn()->currentWidget(), view->workspaceView());
    ASSERT_EQ(view->tabStrip()->chips().size(), 1u);
    EXPECT_TRUE(view->tabStrip()->chips()[0]->isVisible());
    PaneHost* host = view->paneHost();
    EXPECT_TRUE(host->paneLayerShown());
    ASSERT_NE(host->emptyState(), nullptr);
    EXPECT_EQ(host->emptyState()->textLabel()->text(),
              "Double-click a host to connect, or Ctrl+Shift+T for a local terminal");

    // The key manager: its load reloads the window, and that reload keeps
    // the very same view (a new one would load and reload again).
    int reconciles = recording.reconciles;
    model.setPane(ContentPane::keys());
    const QPointer<QWidget> manager = host->paneView();
    ASSERT_NE(qobject_cast<KeyManagerView*>(manager.data()), nullptr);
    ASSERT_TRUE(waitForReconciles(reconciles + 1));
    settle();
    EXPECT_EQ(host->paneView(), manager.data());
    EXPECT_EQ(recording.reconciles, reconciles + 1);
    model.setPane(ContentPane::knownHosts());
    EXPECT_NE(qobject_cast<KnownHostsView*>(host->paneView()), nullptr);
    model.setPane(ContentPane::sessions());

    // A pane with a view: made once while it is shown, also across reloads.
    int made = 0;
    host->setPaneFactory(ContentPane::Kind::keys, [&made](const ContentPane&, QWidget* parent) {
        ++made;
        auto* pane = new QLabel(QStringLiteral("the keys"), parent);
        return pane;
    });
    model.setPane(ContentPane::keys());
    const QPointer<QWidget> keys = host->paneView();
    ASSERT_TRUE(keys);
    EXPECT_EQ(qobject_cast<QLabel*>(keys.data())->text(), "the keys");
    reload(model);
    EXPECT_EQ(host->paneView(), keys.data());
    EXPECT_EQ(made, 1);

    // A pane naming a tab that does not exist shows the empty state, and the
    // view of the pane left is dropped.
    model.setPane(ContentPane::sftp(QUuid::createUuid()));
    EXPECT_NE(host->emptyState(), nullptr);
    dropDeleted();
    EXPECT_FALSE(keys);
    // The forwarding pane has its view.
    model.openManagerPane(ContentPane::forwarding());
    EXPECT_NE(qobject_cast<ForwardingViewPane*>(host->paneView()), nullptr);
}

TEST_F(WorkspaceViewTest, TheToolbarOpensFileBrowserTabsAndEachShowingBuildsItsOwnView) {
    auto view = showView();
    MainWindowModel& model = view->model();
    PaneHost* host = view->paneHost();
    QAction* item = view->toolBar()->action(ToolbarCommand::newLocalSFTPTab);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_EQ(model.sftpTabs().size(), 1u);
    const auto first = model.sftpTabs()[0];
    EXPECT_EQ(model.pane(), ContentPane::sftp(first->id()));
    EXPECT_FALSE(first->left()->provider());
    EXPECT_FALSE(first->right()->provider());
    const QPointer<SFTPTabView> firstView = qobject_cast<SFTPTabView*>(host->paneView());
    ASSERT_TRUE(firstView);
    EXPECT_EQ(firstView->tab(), first.get());
    EXPECT_TRUE(firstView->isVisible());

    item->trigger();
    ASSERT_EQ(model.sftpTabs().size(), 2u);
    auto* secondView = qobject_cast<SFTPTabView*>(host->paneView());
    ASSERT_NE(secondView, nullptr);
    EXPECT_EQ(secondView->tab(), model.sftpTabs()[1].get());
    dropDeleted();
    EXPECT_FALSE(firstView);

    // Back to the first tab: a view of its own, started afresh.
    model.setPane(ContentPane::sftp(first->id()));
    auto* again = qobject_cast<SFTPTabView*>(host->paneView());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->tab(), first.get());
    EXPECT_EQ(again->bottomTab(), SFTPTabView::BottomTab::transfers);
}

TEST_F(WorkspaceViewTest, EveryTerminalStaysInTheHostAndOnlyTheActiveOneIsShown) {
    auto view = showView();
    MainWindowModel& model = view->model();
    PaneHost* host = view->paneHost();
    const auto a = openLocal("A");
    const auto b = openLocal("B");
    TerminalView* viewA = a->controller().terminalView();
    TerminalView* viewB = b->controller().terminalView();
    ASSERT_EQ(host->terminalViews(), (std::vector<TerminalView*>{viewA, viewB}));

    const auto shows = [&](TerminalView* shown) {
        EXPECT_EQ(host->shownTerminal(), shown);
        EXPECT_EQ(host->paneLayerShown(), shown == nullptr);
        for (TerminalView* v : host->terminalViews()) {
            const bool on = v == shown;
            EXPECT_EQ(v->parentWidget(), host);
            EXPECT_TRUE(v->isVisible()) << "laid out, shown or not";
            EXPECT_EQ(v->size(), host->size());
            EXPECT_EQ(v->testAttribute(Qt::WA_TransparentForMouseEvents), !on);
            EXPECT_EQ(v->focusPolicy(), on ? Qt::StrongFocus : Qt::NoFocus);
            EXPECT_EQ(v->updatesEnabled(), on);
        }
    };
    shows(viewB);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == viewB; })) << "a new tab takes the keyboard";

    // The hidden terminal goes on with its program and follows resizes.
    type(*a, "sleep 1; echo LATE-$((20+22))\r");
    view->resize(1100, 700);
    ASSERT_TRUE(spinUntil([&] { return viewA->size() == host->size(); }));
    ASSERT_TRUE(spinUntil([&] { return shownText(*a).contains("LATE-42"); })) << shownText(*a).toStdString();
    shows(viewB);

    // Switching keeps the very same views.
    model.selectStripRef(StripRef::terminal(a->id()));
    shows(viewA);
    EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == viewA; }));
    EXPECT_EQ(host->terminalViews(), (std::vector<TerminalView*>{viewA, viewB}));

    // Another pane: no terminal is shown, and the keyboard goes to a chip.
    model.openManagerPane(ContentPane::knownHosts());
    shows(nullptr);
    EXPECT_NE(qobject_cast<StripChip*>(QApplication::focusWidget()), nullptr);

    // Clicking a terminal's chip brings it back with the keyboard.
    StripChip* chipB = view->tabStrip()->chip(StripRef::terminal(b->id()));
    ASSERT_NE(chipB, nullptr);
    QTest::mouseClick(chipB, Qt::LeftButton, {}, QPoint(8, chipB->height() / 2));
    EXPECT_EQ(model.pane(), ContentPane::sessions());
    shows(viewB);
    EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == viewB; }));

    // A closed tab's view leaves the host.
    sessions.close(b->id());
    EXPECT_EQ(host->terminalViews(), std::vector<TerminalView*>{viewA});
    shows(viewA);
}

TEST_F(WorkspaceViewTest, ATerminalKeepsItsScreenAndScrollbackThroughALock) {
    auto root = std::make_unique<RootView>(*app, sessions, recording, theme);
    root->resize(1000, 600);
    root->show();
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    ASSERT_TRUE(waitForReconciles(2));
    pressCommand(root.get(), Qt::Key_T);
    ASSERT_EQ(sessions.tabs().size(), 1u);
    const auto tab = sessions.tabs().front();
    ASSERT_TRUE(spinUntil([&] { return tab->controller().connected(); }));
    // The shell then waits in `read`: no prompt arrives after the marker.
    type(*tab, "seq 1 300; echo END-$((40+2)); read x\r");
    const QPointer<TerminalView> terminal = tab->controller().terminalView();
    ASSERT_TRUE(spinUntil([&] { return terminal->scrollbackCount() > 200 && shownText(*tab).contains("\nEND-42"); }));
    const QStringList before = transcript(*terminal);

    pressCommand(root.get(), Qt::Key_L);
    dropDeleted();
    ASSERT_TRUE(terminal) << "the window went, the terminal did not";
    EXPECT_EQ(terminal->parentWidget(), nullptr);
    EXPECT_EQ(transcript(*terminal), before);

    ASSERT_TRUE(app->unlock(password));
    queue->runAll();
    auto* window = qobject_cast<MainWindowView*>(root->currentScreen());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->paneHost()->terminalViews(), std::vector<TerminalView*>{terminal.data()});
    EXPECT_EQ(window->paneHost()->shownTerminal(), terminal.data());
    EXPECT_EQ(transcript(*terminal), before);
    EXPECT_TRUE(tab->controller().connected());
    type(*tab, "\recho AFTER-$((6*7))\r");
    EXPECT_TRUE(spinUntil([&] { return shownText(*tab).contains("AFTER-42"); }));
    EXPECT_TRUE(waitForReconciles(4));
}

TEST_F(WorkspaceViewTest, TheWindowGoesBeforeTheTerminalsAtTheEnd) {
    auto tabs = std::make_unique<SessionsModel>();
    auto view = std::make_unique<MainWindowView>(
        database(), MainWindowEnvironment{mainWindowAppOf(*app, theme), *tabs, recording, theme, revealer});
    view->show();
    auto tab = tabs->open(QStringLiteral("Local"), TerminalTab::LocalSource{});
    ASSERT_TRUE(spinUntil([&] { return tab->controller().connected(); }));
    const QPointer<TerminalView> terminal = tab->controller().terminalView();
    ASSERT_EQ(terminal->parentWidget(), view->paneHost());
    tab.reset();

    view.reset();
    dropDeleted();
    ASSERT_TRUE(terminal) << "the window does not delete a tab's view";
    EXPECT_EQ(terminal->parentWidget(), nullptr);
    tabs.reset();
    EXPECT_FALSE(terminal);
}

// Eight chips in a 900-wide window: none is squeezed below a few characters
// of its title, so the row scrolls; the keyboard still reaches every chip,
// and the chip it is on, like a newly active one, comes into view.
TEST_F(WorkspaceViewTest, ChipsThatDoNotFitKeepTheirTitlesReadableAndTheRowScrolls) {
    auto view = showWindow({900, 600});
    MainWindowModel& model = view->model();
    std::vector<std::shared_ptr<TerminalTab>> terminals;
    for (const char* title : {"terminal-one", "terminal-two", "terminal-three", "terminal-four", "terminal-five"}) {
        terminals.push_back(openLocal(QString::fromLatin1(title)));
    }
    model.openManagerPane(ContentPane::keys());
    model.openManagerPane(ContentPane::knownHosts());
    model.openManagerPane(ContentPane::forwarding());
    settle();
    TabStripView* strip = view->tabStrip();
    const std::vector<StripChip*> chips = strip->chips();
    ASSERT_EQ(chips.size(), 8u);
    const auto inView = [&](StripChip* chip) {
        return strip->rect().contains(QRect(chip->mapTo(strip, QPoint(0, 0)), chip->size()));
    };
    int widths = 0;
    for (StripChip* chip : chips) {
        SCOPED_TRACE(chip->face().title.toStdString());
        EXPECT_GE(chip->width(), chip->minimumSizeHint().width());
        // Room for the first characters of the title and the ellipsis.
        QFont font = chip->font();
        font.setPixelSize(14);
        EXPECT_GE(chip->width(), QFontMetrics(font).horizontalAdvance(chip->face().title.left(5) + QChar(0x2026)));
        widths += chip->width();
    }
    EXPECT_GT(widths, strip->width()) << "the chips need more than the strip's width";
    // The forwarding pane, opened last, is active and in view.
    EXPECT_TRUE(inView(chips.back()));
    EXPECT_GT(strip->scrollOffset(), 0);

    // Along the whole row by keyboard, each chip in view as it is reached.
    chips.front()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(strip->scrollOffset(), 0);
    for (std::size_t i = 1; i < chips.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), chips[i]);
        EXPECT_TRUE(inView(chips[i])) << i;
    }
    // A chip made active elsewhere (the menu, a shortcut) comes into view.
    model.selectStripRef(chips.front()->ref());
    settle();
    EXPECT_TRUE(inView(chips.front()));

    // The wheel scrolls the row too.
    const int before = strip->scrollOffset();
    QWheelEvent wheel(QPointF(10, 10), strip->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chips.front()->parentWidget()->parentWidget(), &wheel);
    EXPECT_GT(strip->scrollOffset(), before);
}

TEST_F(WorkspaceViewTest, ChipsAreReachedAndWorkedFromTheKeyboard) {
    auto view = showView();
    MainWindowModel& model = view->model();
    const auto a = openLocal("A");
    model.openManagerPane(ContentPane::keys());
    view->tabStrip()->chips()[1]->setFocus();
    QTest::keyClick(view->tabStrip()->chips()[1], Qt::Key_Return);
    ASSERT_EQ(model.pane(), ContentPane::keys());
    // A terminal that becomes active behind the key manager does not take
    // the keyboard from what is shown.
    const auto b = openLocal("B");
    TerminalView* viewB = b->controller().terminalView();
    settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(qobject_cast<TerminalView*>(QApplication::focusWidget()), nullptr);
    model.setPane(ContentPane::sessions());
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == viewB; }));
    const std::vector<StripChip*> chips = view->tabStrip()->chips();
    ASSERT_EQ(chips.size(), 3u);

    // Out of the terminal backwards, onto the strip, and along it.
    pressCommand(viewB, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), chips[2]);
    QTest::keyClick(chips[2], Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), chips[1]);
    // The sidebar's last row leads to the first chip.
    view->sidebarColumn()->findChildren<QAbstractButton*>(QStringLiteral("managerRow")).last()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), chips[0]);
    // The last chip leads into what is shown: the terminal, or the pane's
    // own controls.
    chips[2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chips[2], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), viewB);
    model.setPane(ContentPane::keys());
    chips[2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(chips[2], Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(view->paneHost()->paneView()->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->metaObject()->className();
    model.setPane(ContentPane::sessions());

    // Return on a chip shows its pane.
    QTest::keyClick(chips[1], Qt::Key_Return);
    EXPECT_EQ(model.pane(), ContentPane::keys());
    QTest::keyClick(chips[0], Qt::Key_Space);
    EXPECT_EQ(model.pane(), ContentPane::sessions());
    EXPECT_EQ(sessions.activeTabID(), a->id());
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == a->controller().terminalView(); }));

    // The Menu key opens the chip's menu; its Rename opens the field.
    chips[0]->setFocus();
    QTest::keyClick(chips[0], Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions()[0]->text(), "Rename");
    menu->actions()[0]->trigger();
    menu->close();
    // The window is active again once its menu is gone.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QLineEdit* field = chips[0]->renameField();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->width(), StripChip::renameFieldWidth);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->text(), "A");
    QTest::keyClicks(field, "  web & db ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(a->title(), "web & db");
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == a->controller().terminalView(); }, 2000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");

    // Escape leaves the name; a double click opens the field too.
    QTest::mouseDClick(chips[0], Qt::LeftButton, {}, QPoint(20, chips[0]->height() / 2));
    ASSERT_TRUE(field->isVisible());
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(a->title(), "web & db");
    EXPECT_FALSE(field->isVisible());
}

TEST_F(WorkspaceViewTest, DraggingAChipMovesItAsItEntersTheOthers) {
    auto view = showView();
    MainWindowModel& model = view->model();
    for (const ContentPane& pane : {ContentPane::keys(), ContentPane::knownHosts(), ContentPane::forwarding()}) {
        model.openManagerPane(pane);
    }
    const StripRef K = StripRef::manager(ContentPane::keys()), H = StripRef::manager(ContentPane::knownHosts()),
                   F = StripRef::manager(ContentPane::forwarding());
    QMimeData tab;
    tab.setText(QStringLiteral("tab"));
    const auto enter = [&](const StripRef& over) {
        StripChip* chip = view->tabStrip()->chip(over);
        QDragEnterEvent event(QPoint(4, 4), Qt::CopyAction | Qt::MoveAction, &tab, Qt::LeftButton, {});
        QApplication::sendEvent(chip, &event);
        return event.isAccepted();
    };
    const auto drop = [&](const StripRef& on) {
        StripChip* chip = view->tabStrip()->chip(on);
        QDropEvent event(QPointF(4, 4), Qt::CopyAction | Qt::MoveAction, &tab, Qt::LeftButton, {});
        QApplication::sendEvent(chip, &event);
        return event.isAccepted();
    };

    model.setDraggingRef(K);
    EXPECT_TRUE(enter(H));
    EXPECT_EQ(chipOrder(*view), (std::vector<StripRef>{H, K, F}));
    EXPECT_TRUE(enter(F));
    EXPECT_EQ(chipOrder(*view), (std::vector<StripRef>{H, F, K}));
    EXPECT_TRUE(enter(K));  // over itself
    EXPECT_EQ(chipOrder(*view), (std::vector<StripRef>{H, F, K}));
    EXPECT_TRUE(drop(K));
    EXPECT_FALSE(model.draggingRef());

    // Text from elsewhere is taken and moves nothing.
    EXPECT_TRUE(enter(H));
    EXPECT_TRUE(drop(H));
    EXPECT_EQ(chipOrder(*view), (std::vector<StripRef>{H, F, K}));
}

TEST_F(WorkspaceViewTest, ReturnClosesATabWithTransfersButKeepsAnUnsavedEditor) {
    auto view = showView();
    MainWindowModel& model = view->model();
    auto tab = std::make_shared<SFTPTab>(std::make_shared<PaneModel>(QStringLiteral("left"), preferences),
                                         std::make_shared<PaneModel>(QStringLiteral("right"), preferences));
    auto files = std::make_shared<testing::FakeProvider>();
    tab->engine()->enqueue(TransferJob::make(files, "/a", files, "/b", 1, ConflictPolicy::overwrite));
    model.setSftpTabs({tab});
    model.setPane(ContentPane::sftp(tab->id()));

    model.requestCloseSFTPTab(tab);
    QMessageBox* box = view->alerts().box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Cancel transfers?");
    EXPECT_EQ(box->defaultButton()->text(), "Close Tab");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(model.sftpTabs().empty());
    EXPECT_TRUE(tab->isClosed());
    EXPECT_EQ(model.pane(), ContentPane::sessions());
    EXPECT_EQ(view->alerts().box(), nullptr);

    files->setFile("/notes.txt", "saved");
    auto editor = std::make_shared<EditorTab>(files, "/notes.txt");
    bool loaded = false;
    QObject::connect(editor.get(), &EditorTab::loadStateChanged, [&] { loaded = !editor->isLoading(); });
    spawnOnGui(editor.get(), editor->load());
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    editor->setText(QStringLiteral("changed"));
    model.setEditorTabs({editor});
    model.requestCloseEditorTab(editor);
    box = view->alerts().box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->defaultButton()->text(), "Keep Editing") << "Return never discards";
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(model.editorTabs().size(), 1u);
    EXPECT_FALSE(model.editorCloseRequest());
}

}  // namespace
}  // namespace orrindel::test
