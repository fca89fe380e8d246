/*
 * Drives the real widgets of the main window and checks that they and the model follow each other:
 * sheets, alerts, toolbar, status bar and detail column, then the life of the window across a lock
 * and an unlock. Setting a value on the model opens or closes a dialog, and closing the dialog
 * clears the value. The view tests start from a window whose two opening reconciles are done, so
 * their later waits count on from 2. The lifecycle tests go through the root view, which swaps its
 * screen when the app locks or unlocks, and they run deferred deletes by hand to see the old
 * window go.
 */
#include "MainWindowTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/hosts-keys/HostEditorView.hpp>
#include <app/main-window/AlertPresenter.hpp>
#include <app/main-window/MainWindowStatusBar.hpp>
#include <app/main-window/MainWindowToolBar.hpp>
#include <app/main-window/ConnectSheet.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/main-window/SidebarView.hpp>
#include <app/main-window/VaultEditorSheet.hpp>
#include <app/shell/RootView.hpp>
#include <app/shell/SecuritySheet.hpp>
#include <app/shell/UnlockView.hpp>
#include <app/terminal/TerminalController.hpp>

#include <SSHEngine/localshell/LocalShell.hpp>

#include <asio/use_awaitable.hpp>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orrindel::test {
namespace {

// A sheet the test stands in for one that a later part of the window builds.
struct FakeSheets {
    // `made` grows with each call of the factory and `completed` only when a dialog is accepted,
    // so a sheet that is rejected or replaced leaves `completed` as it was.
    int made = 0;
    int completed = 0;
    // Becomes null by itself once the dialog is deleted.
    QPointer<QDialog> last;

    // The factory and the dialog's connection both hold `this`, so the object must stay where it
    // is for as long as either can still be called.
    SheetPresenter::Factory factory() {
        return [this](const SidebarSheet&, QWidget* parent) {
            auto* dialog = new QDialog(parent);
            ++made;
            last = dialog;
            QObject::connect(dialog, &QDialog::accepted, [this] { ++completed; });
            return dialog;
        };
    }
};

// A field that takes Ctrl+Shift+N for itself, as the file panes do.
class ShortcutTaker final : public QLineEdit {
public:
    int presses = 0;

protected:
    // Qt asks the focused widget with ShortcutOverride before it fires a shortcut. Accepting the
    // event makes the key arrive as an ordinary key press instead, and this field accepts it for
    // every key.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_N) ++presses;
        QLineEdit::keyPressEvent(event);
    }
};

QString plainToolTipText(const QAction* action) {
    // The tool tips are compared as the user reads them, so markup and entities are resolved
    // first.
    return QTextDocumentFragment::fromHtml(action->toolTip()).toPlainText();
}

// Deletes what deleteLater left for the event loop.
void dropDeleted() {
    // Settling first lets pending work reach its own deleteLater. The deferred deletes are then
    // delivered at once, without waiting for control to return to the event loop, and QPointers to
    // those objects turn null.
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void pressCommand(QWidget* target, Qt::Key key) {
    // The key goes through the target widget, which can claim it before the window's shortcut sees
    // it.
    QTest::keyClick(target, key, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
}

class MainWindowViewTest : public MainWindowFixture {
protected:
    std::unique_ptr<MainWindowView> showView() { return showWindow({900, 560}); }
};

TEST_F(MainWindowViewTest, SheetsKeepTheirDialogForTheSameIdentifierAndGiveWayToAnExportRequest) {
    app->requestExport();  // before the window shows: not a request to it
    insert(vaultRecord("V1"));
    auto view = showView();
    MainWindowModel& model = view->model();
    FakeSheets hosts;
    FakeSheets exports;
    view->sheets().setFactory(SidebarSheet::Kind::newHost, hosts.factory());
    view->sheets().setFactory(SidebarSheet::Kind::exportVault, exports.factory());
    EXPECT_FALSE(model.sheet());

    model.setSheet(SidebarSheet::newHost("V1", std::nullopt));
    const QPointer<QDialog> hostSheet = view->sheets().sheetDialog();
    ASSERT_TRUE(hostSheet);
    EXPECT_TRUE(hostSheet->isVisible());
    EXPECT_EQ(hostSheet->windowModality(), Qt::WindowModal);
    // The vault and the group differ but the identifier is the same, so the presenter keeps the
    // open dialog and the factory is not called again.
    model.setSheet(SidebarSheet::newHost("V2", "G1"));
    EXPECT_EQ(hosts.made, 1);
    EXPECT_EQ(view->sheets().sheetDialog(), hostSheet);

    // With the host sheet and the security sheet both open, the export request has to replace the
    // first and close the second.
    model.openSecuritySheet();
    app->requestExport();
    ASSERT_TRUE(model.sheet());
    EXPECT_EQ(model.sheet()->kind(), SidebarSheet::Kind::exportVault);
    EXPECT_FALSE(model.showSecurity());
    EXPECT_EQ(view->sheets().securityDialog(), nullptr);
    EXPECT_EQ(exports.made, 1);
    // The replaced dialog is deleted later rather than on the spot, so the pointer is checked only
    // after the deferred deletes have run.
    dropDeleted();
    EXPECT_FALSE(hostSheet) << "the replaced sheet is closed and dropped";
    // Being replaced does not count as being accepted, so no completion runs for the host sheet.
    EXPECT_EQ(hosts.completed, 0);
    app->requestExport();  // the export sheet is already open
    EXPECT_EQ(exports.made, 1);

    exports.last->reject();
    EXPECT_FALSE(model.sheet()) << "a sheet that closes clears the value";

    model.setSheet(SidebarSheet::newHost(std::nullopt, std::nullopt));
    const QPointer<QDialog> again = view->sheets().sheetDialog();
    model.setSheet(std::nullopt);
    dropDeleted();
    EXPECT_FALSE(again) << "no value closes the sheet";

    // The connect sheet asks for a login for its host.
    model.setSheet(SidebarSheet::connect(hostRecord("H1", "V1")));
    ASSERT_TRUE(model.sheet());
    EXPECT_NE(qobject_cast<ConnectSheet*>(view->sheets().sheetDialog()), nullptr);
}

TEST_F(MainWindowViewTest, TheVaultEditorAndTheFingerprintSheetOpenFromTheWindow) {
    auto view = showView();
    MainWindowModel& model = view->model();

    model.setSheet(SidebarSheet::newVault());
    auto* editor = qobject_cast<VaultEditorSheet*>(view->sheets().sheetDialog());
    ASSERT_NE(editor, nullptr);
    editor->nameField()->setText("Work");
    editor->save();
    // Its completion reloads the window.
    ASSERT_TRUE(waitForReconciles(3));
    settle();
    ASSERT_EQ(model.vaults().size(), 1u);
    EXPECT_EQ(model.vaults()[0].name, "Work");
    EXPECT_FALSE(model.sheet());

    // The sheet carries the whole record, which is how the name field comes to be filled.
    model.setSheet(SidebarSheet::editVault(model.vaults()[0]));
    editor = qobject_cast<VaultEditorSheet*>(view->sheets().sheetDialog());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameField()->text(), "Work");
    editor->reject();
    EXPECT_FALSE(model.sheet());

    // The security sheet has a flag and a dialog of its own, apart from the model's sheet value,
    // and rejecting it clears that flag.
    model.openSecuritySheet();
    auto* security = qobject_cast<SecuritySheet*>(view->sheets().securityDialog());
    ASSERT_NE(security, nullptr);
    EXPECT_TRUE(security->isVisible());
    security->reject();
    EXPECT_FALSE(model.showSecurity());
}

TEST_F(MainWindowViewTest, TheHostEditorOpensFromTheWindowAndItsSaveReloadsIt) {
    insert(vaultRecord("V1"));
    auto view = showView();
    MainWindowModel& model = view->model();
    reload(model);

    // This request needs a loaded vault to open anything, which is why V1 was inserted before the
    // window was shown.
    model.requestNewHost();
    auto* editor = qobject_cast<HostEditorView*>(view->sheets().sheetDialog());
    ASSERT_NE(editor, nullptr);
    // The fields are filled by key clicks, as a user would, and the primary button has to be
    // enabled before it is clicked.
    QTest::keyClicks(editor->labelField(), "web");
    QTest::keyClicks(editor->addressField(), "web.example");
    ASSERT_TRUE(editor->primaryButton()->isEnabled());
    // Taken right before the click, so the wait below is for the reload that the save sets off.
    const int before = recording.reconciles;
    editor->primaryButton()->click();
    ASSERT_TRUE(waitForReconciles(before + 1));
    settle();
    ASSERT_EQ(model.hosts().size(), 1u);
    EXPECT_EQ(model.hosts()[0].label, "web");
    EXPECT_FALSE(model.sheet());

    model.setSheet(SidebarSheet::editHost(model.hosts()[0]));
    editor = qobject_cast<HostEditorView*>(view->sheets().sheetDialog());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->addressField()->text(), "web.example");
    editor->reject();
    EXPECT_FALSE(model.sheet());
}

TEST_F(MainWindowViewTest, AlertTextsAreShownAsTheyAre) {
    auto view = showView();
    MainWindowModel& model = view->model();
    // The text holds a tag, a placeholder and an ampersand, each of which would change or vanish
    // if the alert treated it as rich text, a format pattern or a mnemonic.
    const QString failure = QStringLiteral("<b>x</b> %1 & more");
    model.setConnectError(failure);

    QMessageBox* box = view->alerts().box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Can't connect");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // This is the object name that Qt itself gives to the label with the informative text; the
    // message box has no accessor for that label.
    auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), failure);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);

    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "OK");
    QTest::keyClick(box, Qt::Key_Escape);  // the OK button has the cancel role
    EXPECT_FALSE(model.connectError());
    // The presenter lets go of the box as soon as it closes, so no deferred delete has to run
    // first.
    EXPECT_EQ(view->alerts().box(), nullptr);
}

TEST_F(MainWindowViewTest, ToolbarItemsFollowTheVaultsAndTheFingerprintReader) {
    auto view = showView();
    MainWindowModel& model = view->model();
    MainWindowToolBar* bar = view->toolBar();
    // The commands are tested in this fixed order, so the result can be compared directly with the
    // lists in the cases below. It tells which items are visible, not where they stand in the bar.
    const auto visibleCommands = [bar] {
        std::vector<ToolbarCommand> shown;
        for (ToolbarCommand command :
             {ToolbarCommand::newLocalTerminal, ToolbarCommand::newLocalSFTPTab, ToolbarCommand::newHost,
              ToolbarCommand::exchangeMenu, ToolbarCommand::fingerprint, ToolbarCommand::lock}) {
            if (bar->action(command)->isVisible()) shown.push_back(command);
        }
        return shown;
    };

    // The fingerprint command is left out because its text depends on the enrolment; the cases
    // below cover it.
    const std::pair<ToolbarCommand, QString> helpTexts[] = {
        {ToolbarCommand::newLocalTerminal, "New local terminal (Ctrl+Shift+T)"},
        {ToolbarCommand::newLocalSFTPTab, "New SFTP tab (local)"},
        {ToolbarCommand::newHost, "New host (Ctrl+Shift+N)"},
        {ToolbarCommand::exchangeMenu, "Export / import / backups"},
        {ToolbarCommand::lock, "Lock (Ctrl+Shift+L)"},
    };
    for (const auto& [command, text] : helpTexts) EXPECT_EQ(plainToolTipText(bar->action(command)), text);
    EXPECT_EQ(bar->exportAction()->text(), "Export Vault…");
    EXPECT_EQ(bar->importAction()->text(), "Import Vault…");
    EXPECT_EQ(bar->showBackupsAction()->text(), "Show Backups in File Manager");

    struct Case {
        bool available;
        bool enrolled;
        std::vector<ToolbarCommand> shown;
        QString fingerprintText;
        ToolbarItem::Tint tint;
    };
    using C = ToolbarCommand;
    // The first case has the preference on but no reader, and the item is hidden: availability
    // decides first, and enrolment only picks the text and the tint.
    const Case cases[] = {
        {false, true, {C::newLocalTerminal, C::newLocalSFTPTab, C::newHost, C::exchangeMenu, C::lock}, {}, {}},
        {true, false, {C::newLocalTerminal, C::newLocalSFTPTab, C::newHost, C::exchangeMenu, C::fingerprint, C::lock},
         "Enable fingerprint unlock", ToolbarItem::Tint::secondary},
        {true, true, {C::newLocalTerminal, C::newLocalSFTPTab, C::newHost, C::exchangeMenu, C::fingerprint, C::lock},
         "Fingerprint unlock (enabled)", ToolbarItem::Tint::connected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "available " << c.available << ", enrolled " << c.enrolled);
        fingerprint->available = c.available;
        preferences->setBiometricUnlockEnabled(c.enrolled);
        model.refreshToolbar();  // as the window's activation does
        EXPECT_EQ(visibleCommands(), c.shown);
        // With the item hidden there is no text or tint to compare, so the empty values in that
        // case are not looked at.
        if (!c.available) continue;
        EXPECT_EQ(plainToolTipText(bar->action(ToolbarCommand::fingerprint)), c.fingerprintText);
        const auto items = model.toolbarItems();
        // Looked up by command rather than by position, so the check does not depend on how the
        // items are arranged.
        const auto item = std::find_if(items.begin(), items.end(),
                                       [](const ToolbarItem& i) { return i.command == ToolbarCommand::fingerprint; });
        ASSERT_NE(item, items.end());
        EXPECT_EQ(item->tint, c.tint);
    }
    // The last case left the reader available and enrolled, so the item is visible and opens the
    // security sheet.
    bar->action(ToolbarCommand::fingerprint)->trigger();
    EXPECT_NE(qobject_cast<SecuritySheet*>(view->sheets().securityDialog()), nullptr);
    view->sheets().securityDialog()->reject();
}

TEST_F(MainWindowViewTest, NewHostNeedsAVaultAndAFieldThatTakesTheKeyKeepsIt) {
    auto view = showView();
    MainWindowModel& model = view->model();
    FakeSheets hosts;
    view->sheets().setFactory(SidebarSheet::Kind::newHost, hosts.factory());
    QAction* newHost = view->toolBar()->action(ToolbarCommand::newHost);

    // Without a vault all three ways in are closed: the action is disabled, the shortcut does
    // nothing, and the model refuses the request even when it is called directly.
    EXPECT_FALSE(newHost->isEnabled());
    pressCommand(view.get(), Qt::Key_N);
    EXPECT_FALSE(model.sheet());
    model.requestNewHost();
    EXPECT_FALSE(model.sheet());

    insert(vaultRecord("V1"));
    reload(model);
    EXPECT_TRUE(newHost->isEnabled());
    pressCommand(view.get(), Qt::Key_N);
    ASSERT_TRUE(model.sheet());
    // The shortcut asks for a new host without naming a vault or a group, so both are empty in the
    // request.
    EXPECT_EQ(model.sheet()->identifier(), "new-host");
    EXPECT_FALSE(model.sheet()->vaultID());
    EXPECT_FALSE(model.sheet()->groupID());
    hosts.last->reject();
    ASSERT_FALSE(model.sheet());

    // Adding the field to the column's layout makes the column its parent, so the view deletes it.
    // It must be inside the window, because the window's shortcut is what it competes with.
    auto* taker = new ShortcutTaker;
    view->sidebarColumn()->layout()->addWidget(taker);
    taker->show();
    taker->setFocus();
    pressCommand(taker, Qt::Key_N);
    // The field got the key press and the shortcut did not fire: there is no sheet, and the
    // factory's count is still 1 from the sheet opened earlier.
    EXPECT_EQ(taker->presses, 1);
    EXPECT_FALSE(model.sheet());
    EXPECT_EQ(hosts.made, 1);
}

TEST_F(MainWindowViewTest, ShowBackupsCreatesTheFolderAndRevealsIt) {
    auto view = showView();
    // The folder must be missing at first, or its existence afterwards would not show that the
    // action created it.
    ASSERT_FALSE(std::filesystem::exists(app->backupsDirectory()));
    view->toolBar()->showBackupsAction()->trigger();
    EXPECT_TRUE(std::filesystem::is_directory(app->backupsDirectory()));
    // The revealer records the paths it is given, so the exact list also shows that the folder was
    // revealed once.
    EXPECT_EQ(revealer->revealed, (std::vector<std::filesystem::path>{app->backupsDirectory()}));
}

TEST_F(MainWindowViewTest, TheStatusBarAndTheDetailColumnFollowTheModel) {
    auto view = showView();
    MainWindowModel& model = view->model();
    MainWindowStatusBar* status = view->statusBar();
    EXPECT_EQ(status->leftText()->text(), "0 hosts · 0 keys");
    // Minutes are rounded down, so 15m means that at least 900 seconds are left.
    EXPECT_EQ(status->autoLockText()->text(), "Auto-lock in 15m");
    // With no tunnel there is no text to show, so the label is hidden rather than left blank.
    EXPECT_TRUE(status->tunnelText()->isHidden());

    model.showNotice(MainWindowModel::writeFailedNotice);
    // The notice takes the place of the text on the left: one label shows while the other is
    // hidden.
    EXPECT_EQ(status->noticeText()->text(), "Couldn't save the change.");
    EXPECT_FALSE(status->noticeText()->isHidden());
    EXPECT_TRUE(status->leftText()->isHidden());

    QStackedWidget* detail = view->detailColumn();
    // Choosing a pane does not open its manager, so the column stays on the empty view until the
    // manager is in the open list, and returns to it when that list is cleared.
    model.setPane(ContentPane::forwarding());
    EXPECT_EQ(detail->currentWidget(), view->emptyDetailView());
    model.setOpenManagers({ContentPane::forwarding()});
    EXPECT_EQ(detail->currentWidget(), view->workspaceView());
    model.setOpenManagers({});
    EXPECT_EQ(detail->currentWidget(), view->emptyDetailView());
}

class MainWindowLifecycleTest : public MainWindowFixture {
protected:
    // Unlike showWindow, this does not wait for the first reload, so each test waits for two
    // reconciles itself.
    std::unique_ptr<RootView> showRoot() {
        auto root = std::make_unique<RootView>(*app, sessions, recording, theme);
        root->resize(900, 560);
        root->show();
        root->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
        return root;
    }

};

TEST_F(MainWindowLifecycleTest, TheLockShortcutLocksAndTheNextUnlockBuildsAFreshWindow) {
    auto root = showRoot();
    QPointer<MainWindowView> first = qobject_cast<MainWindowView*>(root->currentScreen());
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitForReconciles(2));
    // Puts state on the first window that the second one must not show.
    first->model().setOpenManagers({ContentPane::keys()});
    first->model().showNotice(QStringLiteral("left over"));

    pressCommand(root.get(), Qt::Key_L);
    EXPECT_EQ(app->phase().kind(), AppModel::Phase::Kind::locked);
    dropDeleted();
    EXPECT_FALSE(first);
    EXPECT_NE(qobject_cast<UnlockView*>(root->currentScreen()), nullptr);

    ASSERT_TRUE(app->unlock(password));
    // Work waiting in the test's queue is run before the new screen is looked up.
    queue->runAll();
    auto* second = qobject_cast<MainWindowView*>(root->currentScreen());
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->model().showsWorkspace());
    EXPECT_FALSE(second->model().notice());
    // Each window adds two reconciles, one for its reload and one for the hand-off, so two windows
    // make four.
    EXPECT_TRUE(waitForReconciles(4));
}

TEST_F(MainWindowLifecycleTest, ALocalTerminalOpenedInOneWindowRunsOnThroughALockIntoTheNext) {
    auto root = showRoot();
    ASSERT_TRUE(waitForReconciles(2));
    pressCommand(root.get(), Qt::Key_T);
    ASSERT_EQ(sessions.tabs().size(), 1u);
    const auto tab = sessions.tabs().front();
    EXPECT_EQ(tab->title(), "Local");
    ASSERT_TRUE(test::spinUntil([&] { return tab->controller().connected(); }));
    // The process id is kept to tell a shell that ran on from a new one started under the same
    // title: after the unlock it must be the same number.
    const pid_t shell = tab->shell()->pid();

    pressCommand(root.get(), Qt::Key_L);
    dropDeleted();
    ASSERT_TRUE(app->unlock(password));
    queue->runAll();
    auto* second = qobject_cast<MainWindowView*>(root->currentScreen());
    ASSERT_NE(second, nullptr);
    // The tab belongs to the sessions, which outlive the window, so the new window shows its
    // workspace at once.
    EXPECT_TRUE(second->model().showsWorkspace());
    EXPECT_EQ(second->model().statusLeft().text, "Connected · Local");
    EXPECT_TRUE(tab->controller().connected());
    EXPECT_EQ(tab->shell()->pid(), shell);
    sessions.close(tab->id());
    EXPECT_TRUE(waitForReconciles(4));
}

asio::awaitable<void> insertVault(VaultDatabase database, VaultRecord vault) {
    // The coroutine owns its copy of the database handle and of the record, so it can finish after
    // the window that started it is gone.
    co_await database.repository<VaultRecord>().insert(std::move(vault), asio::use_awaitable);
}

TEST_F(MainWindowLifecycleTest, ALockDropsTheWindowButNotItsWrite) {
    const VaultDatabase held = database();  // the lock lets go of the app's copy
    auto root = showRoot();
    // A running total over both rounds: 2 for the first window, 4 after the first unlock and 6
    // after the second.
    int reconciles = 2;
    ASSERT_TRUE(waitForReconciles(reconciles));
    // The write waiting on the database, or not even started, when the lock comes.
    for (const bool writeStarted : {true, false}) {
        SCOPED_TRACE(writeStarted ? "waiting" : "not started");
        QPointer<MainWindowView> window = qobject_cast<MainWindowView*>(root->currentScreen());
        ASSERT_TRUE(window);
        // Each round writes its own identifier, so the row found afterwards can only come from
        // that round.
        const std::string id = writeStarted ? "V1" : "V2";
        // A new gate for each round, declared inside the loop so that it also opens if an
        // assertion ends the test early.
        DatabaseGate gate(held);
        window->model().writeThenReload(insertVault(held, vaultRecord(id)));
        // Settling lets the write run up to its wait behind the gate. Skipping it means that the
        // lock comes while the coroutine has been handed over but has not begun.
        if (writeStarted) settleFully();
        app->lock();
        // dropDeleted would settle first and so start the write before the window is gone, which
        // would spoil the second round. Only the deferred deletes are delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(window);

        gate.open();
        settleFully();
        // The read goes through the same queue and looks in the store itself, because no window is
        // left to show the row.
        const auto stored = held.dbQueue()->read([&](Connection& db) { return fetchRecord<VaultRecord>(db, {id}); });
        EXPECT_TRUE(stored.has_value()) << "the write lands";
        // Gives a reload that was wrongly started time to be counted before the total is compared.
        settleFully();
        EXPECT_EQ(recording.reconciles, reconciles) << "no reload after the window is gone";

        ASSERT_TRUE(app->unlock(password));
        queue->runAll();
        // The new window's reload and hand-off must be over before the next round, or they would
        // be counted as a reload by the window that was dropped.
        reconciles += 2;
        ASSERT_TRUE(waitForReconciles(reconciles));
    }
}

}  // namespace
}  // namespace orrindel::test
