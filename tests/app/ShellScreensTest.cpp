/*
 * Takes the shell's screens through creating, unlocking and locking a vault, then through the
 * settings window, the About box, the menu commands and quitting. A test first puts the app in its
 * starting state with makeApp() or makeLockedVault(), then acts on a whole ShellWindow or on one
 * screen built alone. Vault work waits in the queue until runAll(), which lets the tests check the
 * busy state in between. A change of phase makes the root view replace its screen, so a screen
 * pointer has to be fetched again afterwards. Keys sent to a widget test that widget, while keys
 * sent to the window also test where the focus is.
 */
#include "ShellTestSupport.hpp"

#include <app/main-window/MainWindowModel.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SidebarView.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/shell/AboutView.hpp>
#include <app/shell/AppCommands.hpp>
#include <app/shell/FirstRunView.hpp>
#include <app/shell/RootView.hpp>
#include <app/shell/SettingsWindow.hpp>
#include <app/shell/ShellWindow.hpp>
#include <app/sftp-tab/KeptEditorTabs.hpp>
#include <app/shell/UnlockView.hpp>
#include <app/shell/settings/SecuritySettings.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/StrengthBar.hpp>

#include <tests/file-transfer/TransferFakes.hpp>
#include <tests/fixtures/FreePort.hpp>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QFrame>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <fstream>

namespace orrindel {
namespace {

using Kind = AppModel::Phase::Kind;
// Rated "Strong" by the first-run screen, so Create accepts it once the confirmation matches.
constexpr const char* goodPassword = "correct horse 42";

// Adds a window maker and input helpers to the shell fixture. type() chooses its field itself,
// while press() leaves that to the current focus, so tests about focus must use press().
class ShellScreensTest : public test::ShellFixture {
protected:
    // Needs an app, so makeApp() or makeLockedVault() has to come first.
    std::unique_ptr<ShellWindow> makeWindow() {
        auto window = std::make_unique<ShellWindow>(*app, sessions, *forwarding, theme);
        window->show();
        // Shortcuts reach only the active window.
        window->activateWindow();
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    // Gives the current screen if it has the requested type, else records a failure and returns
    // null; callers stop with their own ASSERT before using it. The pointer lasts until the next
    // change of phase, when the screen is replaced.
    template <typename Screen>
    Screen* screenOf(const ShellWindow& window) {
        auto* screen = qobject_cast<Screen*>(window.rootView()->currentScreen());
        EXPECT_NE(screen, nullptr);
        return screen;
    }

    // Selecting everything first makes the new text replace the old, so the helper can be used
    // again on the same field. An empty text sends no key and would leave the old contents.
    static void type(RevealableSecureField* field, const QString& text) {
        field->input()->setFocus();
        field->input()->selectAll();
        QTest::keyClicks(field->input(), text);
    }

    // Keys as the window system delivers them: to whatever has the focus.
    static void press(QWidget& window, const QString& keys) {
        // toLatin1() gives 0 for a character beyond Latin-1, so the text passed here has to stay
        // within it.
        for (const QChar key : keys) QTest::keyClick(window.windowHandle(), key.toLatin1());
    }
    // For keys that are not text, such as Tab and Return, with optional modifiers.
    static void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    // Null when no widget of the application has the focus.
    static QWidget* focused() { return QApplication::focusWidget(); }
};

TEST_F(ShellScreensTest, FirstRunRulesEnableCreateAndCreatingReachesTheUnlockedScreen) {
    makeApp();
    auto window = makeWindow();
    EXPECT_GE(window->minimumWidth(), 900);
    EXPECT_GE(window->minimumHeight(), 560);
    auto* screen = screenOf<FirstRunView>(*window);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->fingerprintCheckBox(), nullptr);  // no reader: no checkbox
    EXPECT_EQ(screen->strengthLabel()->text(), QStringLiteral(" "));
    EXPECT_FALSE(screen->createButton()->isEnabled());

    type(screen->passwordField(), QStringLiteral("abc"));
    EXPECT_EQ(screen->strengthLabel()->text(), QStringLiteral("Weak"));
    // Ten characters, mixed case and a matching confirmation, yet Create stays off: a common
    // password scores 0.1 whatever its length.
    type(screen->passwordField(), QStringLiteral("QWERTYuiop"));
    type(screen->confirmField(), QStringLiteral("QWERTYuiop"));
    EXPECT_EQ(screen->strengthLabel()->text(), QStringLiteral("Weak"));  // common: 0.1
    EXPECT_DOUBLE_EQ(screen->strengthBar()->score(), 0.1);
    EXPECT_FALSE(screen->createButton()->isEnabled());

    type(screen->passwordField(), QString::fromLatin1(goodPassword));
    // Differs from goodPassword in the last digit alone, 43 against 42. A strong password is not
    // enough while the two fields disagree.
    type(screen->confirmField(), QStringLiteral("correct horse 43"));
    EXPECT_TRUE(screen->confirmOutlineDanger());
    EXPECT_EQ(screen->strengthLabel()->text(), QStringLiteral("Strong"));
    EXPECT_FALSE(screen->createButton()->isEnabled());

    type(screen->confirmField(), QString::fromLatin1(goodPassword));
    EXPECT_FALSE(screen->confirmOutlineDanger());
    ASSERT_TRUE(screen->createButton()->isEnabled());

    // Return presses Create; the fields and button wait while the key is derived.
    QTest::keyClick(screen->confirmField()->input(), Qt::Key_Return);
    // One job, although Return could reach both the field and the button.
    EXPECT_EQ(queue->pending(), 1u);
    EXPECT_TRUE(app->busy());
    EXPECT_FALSE(screen->createButton()->isEnabled());
    EXPECT_FALSE(screen->passwordField()->isEnabled());
    EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("busySpinner"))->isVisible());

    // The phase changes in here and the main window takes the screen's place, so `screen` is not
    // used after this.
    queue->runAll();
    EXPECT_EQ(app->phase().kind(), Kind::unlocked);
    EXPECT_EQ(window->rootView()->currentScreen()->objectName(), QStringLiteral("mainWindow"));
}

TEST_F(ShellScreensTest, AFailedCreationShowsTheMessageAndKeepsTheTexts) {
    makeApp();
    auto window = makeWindow();
    auto* screen = screenOf<FirstRunView>(*window);
    ASSERT_NE(screen, nullptr);
    // A file where the support folder should be: the vault cannot be made.
    std::ofstream(support) << "in the way";
    type(screen->passwordField(), QString::fromLatin1(goodPassword));
    type(screen->confirmField(), QString::fromLatin1(goodPassword));
    // Called directly, since the keys that lead to it are tested elsewhere. What matters here is
    // the failure.
    screen->create();
    queue->runAll();
    EXPECT_EQ(app->phase().kind(), Kind::firstRun);
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("Couldn’t create the vault. Please try again."));
    // Plain text, so nothing in a message is read as markup.
    EXPECT_EQ(screen->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(screen->passwordField()->text(), QString::fromLatin1(goodPassword));
    // Typing after the failure does not take the message away.
    type(screen->confirmField(), QStringLiteral("x"));
    EXPECT_TRUE(screen->errorLabel()->isVisible());
}

TEST_F(ShellScreensTest, TheFingerprintChoiceIsOfferedOnlyWithAReader) {
    // Set before the app and the screen are made, so both start out with a reader present.
    fingerprint->available = true;
    makeApp();
    // A screen can be built without a shell window when neither focus nor replacement is being
    // tested.
    FirstRunView screen(*app, theme);
    ASSERT_NE(screen.fingerprintCheckBox(), nullptr);
    EXPECT_TRUE(screen.fingerprintCheckBox()->isChecked());
    EXPECT_EQ(screen.fingerprintCheckBox()->text(), QStringLiteral("Unlock with fingerprint"));
}

TEST_F(ShellScreensTest, UnlockReturnMakesOneAttemptAndAWrongPasswordClearsTheField) {
    makeLockedVault(QString::fromLatin1(goodPassword));
    auto window = makeWindow();
    auto* screen = screenOf<UnlockView>(*window);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->passwordField(), nullptr);
    EXPECT_FALSE(screen->unlockButton()->isEnabled());
    EXPECT_FALSE(screen->errorLabel()->isVisible());

    // Return with an empty field does nothing.
    QTest::keyClick(screen->passwordField()->input(), Qt::Key_Return);
    EXPECT_EQ(queue->pending(), 0u);

    type(screen->passwordField(), QStringLiteral(" wrong "));
    EXPECT_TRUE(screen->unlockButton()->isEnabled());
    QTest::keyClick(screen->passwordField()->input(), Qt::Key_Return);
    // Return must make a single attempt, not one from the field and another from the button.
    EXPECT_EQ(queue->pending(), 1u);
    EXPECT_FALSE(screen->passwordField()->isEnabled());
    queue->runAll();

    EXPECT_EQ(app->phase().kind(), Kind::locked);
    // The screen keeps its own count of failures, and the pause depends on it.
    EXPECT_EQ(screen->failures(), 1);
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("Incorrect password."));
    // The red outline is chosen through a dynamic property on the frame, so the test reads the
    // property and not a colour.
    EXPECT_EQ(screen->fieldFrame()->property("outline").toString(), QStringLiteral("danger"));
    EXPECT_TRUE(screen->passwordField()->text().isEmpty());
    // One failure is not enough; the pause starts with the fifth.
    EXPECT_FALSE(screen->paused());
}

TEST_F(ShellScreensTest, FromTheFifthFailureOnTheFormPausesWithoutBlockingTheLoop) {
    makeLockedVault(QString::fromLatin1(goodPassword));
    UnlockView screen(*app, theme);
    // The check at the top runs after 0, 1, 2, 3 and 4 failures and finds no pause each time. The
    // fifth failure then starts one.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_FALSE(screen.paused()) << attempt;
        screen.passwordField()->setText(QStringLiteral("wrong"));
        screen.submit();
        queue->runAll();
    }
    EXPECT_EQ(screen.failures(), 5);
    EXPECT_TRUE(screen.paused());
    EXPECT_TRUE(screen.passwordField()->isEnabled()) << "typing goes on during the pause";
    // While paused nothing is attempted; the attempt waits for the pause's end.
    screen.passwordField()->setText(QString::fromLatin1(goodPassword));
    // Remembered and not dropped: the queue is empty now but holds one job when the pause ends,
    // without a second submit().
    screen.submit();
    EXPECT_EQ(queue->pending(), 0u);
    // qWaitFor() runs the event loop, so the timer behind the pause can fire. It returns as soon
    // as the condition holds; ten seconds is just the limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.paused(); }, 10000));
    EXPECT_EQ(queue->pending(), 1u);
    queue->runAll();
    EXPECT_EQ(app->phase().kind(), Kind::unlocked);
}

TEST_F(ShellScreensTest, UnlockingThenLockingShowsAFreshUnlockScreen) {
    makeLockedVault(QString::fromLatin1(goodPassword));
    auto window = makeWindow();
    // A QPointer turns null when its object is destroyed, which is how the test sees the old
    // screen go.
    QPointer<UnlockView> first = screenOf<UnlockView>(*window);
    ASSERT_NE(first, nullptr);
    // Gives the first screen a failure to remember. Without it, a count of 0 on the next screen
    // would not show that the screen is new.
    first->passwordField()->setText(QStringLiteral("wrong"));
    first->submit();
    queue->runAll();
    first->passwordField()->setText(QString::fromLatin1(goodPassword));
    first->submit();
    queue->runAll();
    ASSERT_EQ(app->phase().kind(), Kind::unlocked);
    EXPECT_EQ(window->rootView()->currentScreen()->objectName(), QStringLiteral("mainWindow"));

    app->lock();
    auto* fresh = screenOf<UnlockView>(*window);
    ASSERT_NE(fresh, nullptr);
    // The old screen goes through a deferred delete, which waits for the event loop. Sending that
    // kind of event by hand makes it happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(fresh->failures(), 0);
    EXPECT_FALSE(fresh->errorLabel()->isVisible());
    EXPECT_TRUE(fresh->passwordField()->text().isEmpty());
}

TEST_F(ShellScreensTest, TheFingerprintTileLeadsAndTheLinksSwitchForms) {
    fingerprint->available = true;
    makeLockedVault(QString::fromLatin1(goodPassword));
    {
        // Not enrolled: the password form alone.
        UnlockView screen(*app, theme);
        EXPECT_FALSE(screen.showsFingerprintForm());
        EXPECT_EQ(screen.findChild<QPushButton*>(QStringLiteral("useFingerprintButton")), nullptr);
        // The password button is the main action when it stands alone and becomes plainer,
        // "bordered" below, once the fingerprint is offered as well.
        EXPECT_EQ(screen.unlockButton()->property("buttonStyle").toString(), QStringLiteral("prominent"));
    }
    // With a reader present and this preference on, the fingerprint form comes first.
    preferences->setBiometricUnlockEnabled(true);
    UnlockView screen(*app, theme);
    ASSERT_TRUE(screen.showsFingerprintForm());
    ASSERT_NE(screen.fingerprintTile(), nullptr);
    EXPECT_TRUE(fingerprint->reasons.empty());  // nothing starts on its own

    // Switching forms rebuilds the widgets, so the field, button and link are looked up after the
    // call.
    screen.usePasswordInstead();
    ASSERT_NE(screen.passwordField(), nullptr);
    EXPECT_EQ(screen.unlockButton()->property("buttonStyle").toString(), QStringLiteral("bordered"));
    auto* back = screen.findChild<QPushButton*>(QStringLiteral("useFingerprintButton"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("Use fingerprint instead"));
    back->click();
    EXPECT_TRUE(screen.showsFingerprintForm());
    // The link both returns to the fingerprint form and starts a request at once, whereas building
    // the screen started none.
    EXPECT_EQ(fingerprint->reasons.size(), 1u);

    fingerprint->available = false;  // the reader went away: hidden at the next rebuild
    screen.usePasswordInstead();
    EXPECT_EQ(screen.findChild<QPushButton*>(QStringLiteral("useFingerprintButton")), nullptr);
}

TEST_F(ShellScreensTest, TheKeyboardAloneCreatesTheVault) {
    makeApp();
    auto window = makeWindow();
    auto* screen = screenOf<FirstRunView>(*window);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(focused(), screen->passwordField()->input());
    // Keeps the eye button out of the Tab order, so one Tab leads from the password to its
    // confirmation.
    EXPECT_EQ(screen->passwordField()->eyeButton()->focusPolicy(), Qt::NoFocus);

    press(*window, QString::fromLatin1(goodPassword));
    press(*window, Qt::Key_Tab);
    EXPECT_EQ(focused(), screen->confirmField()->input());
    press(*window, QString::fromLatin1(goodPassword));
    press(*window, Qt::Key_Tab);
    // Create can be reached because the two matching texts have enabled it; Tab passes over a
    // disabled button.
    EXPECT_EQ(focused(), screen->createButton());
    // Qt treats Tab with Shift as a step backwards.
    press(*window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), screen->confirmField()->input());
    EXPECT_EQ(screen->passwordField()->text(), QString::fromLatin1(goodPassword));
    EXPECT_EQ(screen->confirmField()->text(), QString::fromLatin1(goodPassword));

    // Pressed in the confirmation field and not on the button, where the last step back has left
    // the focus.
    press(*window, Qt::Key_Return);
    EXPECT_EQ(queue->pending(), 1u);
    queue->runAll();
    EXPECT_EQ(app->phase().kind(), Kind::unlocked);
}

TEST_F(ShellScreensTest, AfterAFailedCreationTheKeyboardIsWhereItWas) {
    makeApp();
    auto window = makeWindow();
    auto* screen = screenOf<FirstRunView>(*window);
    ASSERT_NE(screen, nullptr);
    std::ofstream(support) << "in the way";  // the vault cannot be made
    press(*window, QString::fromLatin1(goodPassword));
    press(*window, Qt::Key_Tab);
    press(*window, QString::fromLatin1(goodPassword));
    press(*window, Qt::Key_Return);
    // A disabled widget cannot keep the focus. The screen therefore has to give it back once the
    // attempt has failed, which the last check here confirms.
    EXPECT_FALSE(screen->confirmField()->isEnabled());
    queue->runAll();
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_EQ(focused(), screen->confirmField()->input());
}

TEST_F(ShellScreensTest, TypingLandsInTheUnlockFieldAfterAFailureAPauseAndALock) {
    makeLockedVault(QString::fromLatin1(goodPassword));
    auto window = makeWindow();
    auto* screen = screenOf<UnlockView>(*window);
    ASSERT_NE(screen, nullptr);
    // Nothing has been clicked: the screen takes the focus by itself when it appears.
    EXPECT_EQ(focused(), screen->passwordField()->input());

    // Return in the field, then the Unlock button pressed from the keyboard.
    press(*window, QStringLiteral("wrong"));
    press(*window, Qt::Key_Return);
    queue->runAll();
    press(*window, QStringLiteral("wrong"));
    // This time the attempt starts from the button, so the focus is away from the field when the
    // failure arrives and has to be brought back.
    press(*window, Qt::Key_Tab);
    ASSERT_EQ(focused(), screen->unlockButton());
    press(*window, Qt::Key_Space);
    queue->runAll();
    ASSERT_EQ(screen->failures(), 2);
    EXPECT_EQ(focused(), screen->passwordField()->input());
    // Shows that keys land in the field, and also serves as the wrong password for the next
    // attempt.
    press(*window, QStringLiteral("x"));
    EXPECT_EQ(screen->passwordField()->text(), QStringLiteral("x"));

    // Two failures are already counted. With a limit of 5 the loop makes attempts 3, 4 and 5. A
    // failure clears the field, so "x" is typed again after the third and fourth but not after the
    // fifth, which leaves the field empty for the real password.
    for (int attempt = 3; attempt <= UnlockView::failuresBeforePause; ++attempt) {
        press(*window, Qt::Key_Return);
        queue->runAll();
        if (attempt < UnlockView::failuresBeforePause) press(*window, QStringLiteral("x"));
    }
    ASSERT_TRUE(screen->paused());
    // Typed during the pause: the keys are kept, and Return is acted on
    // when the pause ends.
    EXPECT_EQ(focused(), screen->passwordField()->input());
    press(*window, QString::fromLatin1(goodPassword));
    EXPECT_EQ(screen->passwordField()->text(), QString::fromLatin1(goodPassword));
    press(*window, Qt::Key_Return);
    // Return is held back during the pause, so no job has started yet.
    EXPECT_EQ(queue->pending(), 0u);
    // Makes sure the pause was still on when the queue was checked. Had it ended already, the
    // empty queue would mean something else.
    ASSERT_TRUE(screen->paused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->paused(); }, 10000));
    EXPECT_EQ(queue->pending(), 1u);
    queue->runAll();
    ASSERT_EQ(app->phase().kind(), Kind::unlocked);
    app->lock();
    auto* fresh = screenOf<UnlockView>(*window);
    ASSERT_NE(fresh, nullptr);
    // The screen made by locking takes the focus as the first one did.
    EXPECT_EQ(focused(), fresh->passwordField()->input());
    press(*window, QStringLiteral("y"));
    EXPECT_EQ(fresh->passwordField()->text(), QStringLiteral("y"));
}

// Whenever the main window appears the keyboard goes where typing is meant
// to go: the terminal the detail column shows, else the sidebar list. A
// toolbar button there would turn the first Space into a new tab.
TEST_F(ShellScreensTest, TheMainWindowTakesTheKeyboardAtTheTerminalOrTheSidebar) {
    // Looks the list up on each call, because every unlock builds a new main window screen. Null
    // if another screen is showing.
    const auto sidebarList = [this](const ShellWindow& window) -> QWidget* {
        auto* main = screenOf<MainWindowView>(window);
        return main ? main->sidebarColumn()->list() : nullptr;
    };
    // Types without choosing a field, so it relies on the unlock screen holding the focus. A
    // failed ASSERT in here leaves the lambda, not the whole test.
    const auto unlockByKeyboard = [this](ShellWindow& window) {
        press(window, QString::fromLatin1(goodPassword));
        press(window, Qt::Key_Return);
        queue->runAll();
        ASSERT_EQ(app->phase().kind(), Kind::unlocked);
        test::settle();
    };

    // A vault just made: no terminal yet.
    makeApp();
    auto window = makeWindow();
    press(*window, QString::fromLatin1(goodPassword));
    press(*window, Qt::Key_Tab);
    press(*window, QString::fromLatin1(goodPassword));
    press(*window, Qt::Key_Return);
    queue->runAll();
    ASSERT_EQ(app->phase().kind(), Kind::unlocked);
    test::settle();
    ASSERT_NE(sidebarList(*window), nullptr);
    EXPECT_EQ(focused(), sidebarList(*window));
    // On the list, Space opens nothing. On a focused toolbar button it would count as a press.
    press(*window, Qt::Key_Space);
    test::settle();
    EXPECT_TRUE(sessions.tabs().empty()) << "Space opened a tab";
    EXPECT_EQ(focused(), sidebarList(*window));

    // Unlocked with a terminal tab open (a real tab whose telnet peer refuses).
    const std::uint16_t closedPort = fixtures::findFreeLoopbackPort();
    const auto tab = sessions.open(QStringLiteral("shell"), TerminalTab::TelnetSource{"127.0.0.1", closedPort});
    // The tab belongs to `sessions` and not to the main window, so it outlives the lock and is
    // there when the next screen is built.
    app->lock();
    unlockByKeyboard(*window);
    QWidget* terminal = tab->controller().terminalView();
    ASSERT_NE(terminal, nullptr);
    // The terminal may take the focus some time after the screen appears, so this waits for it and
    // does not check once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == terminal; }, 5000));
    press(*window, Qt::Key_Space);
    test::settle();
    // Still the one tab opened above: the Space went to the terminal.
    EXPECT_EQ(sessions.tabs().size(), 1u) << "Space opened a tab";
    EXPECT_EQ(focused(), terminal);

    // At start-up, without tabs.
    sessions.close(tab->id());
    app->lock();
    // The window was built on the present app, so it goes before makeApp() makes the next one.
    window.reset();
    makeApp();
    window = makeWindow();
    // The vault made at the top is still on disk, so the new app begins at the unlock screen.
    unlockByKeyboard(*window);
    EXPECT_EQ(focused(), sidebarList(*window));
    press(*window, Qt::Key_Space);
    test::settle();
    EXPECT_TRUE(sessions.tabs().empty()) << "Space opened a tab";
}

TEST_F(ShellScreensTest, EscapeClosesTheSettingsWindowAndTheAboutBox) {
    makeApp();
    auto window = makeWindow();

    window->commands()->settings()->trigger();
    // Closing the window destroys it, and the QPointer then reads null; the wait below watches for
    // that.
    QPointer<QWidget> settings = window->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    // From a field too: Escape means nothing to it.
    auto* tabs = static_cast<SettingsWindow*>(settings.data())->tabs();
    // Index 3 is the Security tab. It has to be in front before a field on it can take the focus.
    tabs->setCurrentIndex(3);
    auto* field = static_cast<SettingsWindow*>(settings.data())->security()->currentPasswordField();
    field->setFocus();
    // Focus given to the secure field passes on to the line edit inside it.
    ASSERT_EQ(focused(), field->input());
    // A line edit leaves Escape unhandled, so the key travels up to the window, which closes.
    QTest::keyClick(settings->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.isNull(); }, 5000));

    window->commands()->about()->trigger();
    QPointer<QWidget> about = window->aboutWindow();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(about));
    QTest::keyClick(about->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }, 5000));
    EXPECT_TRUE(window->isVisible()) << "the main window stays";
}

TEST_F(ShellScreensTest, TheFieldsMenuShowsAndHidesFromTheKeyboard) {
    makeApp();
    QWidget window;
    // Declared after its parent, so it is destroyed first and takes itself out of the parent's
    // list. In the other order the parent would delete an object that lives on the stack.
    RevealableSecureField field(QStringLiteral("Master password"), theme, {}, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field.input()->setFocus();
    field.setText(QStringLiteral("typed"));

    // Finds an entry of the open popup menu by its text. Null means that no menu is open or that
    // it has no such entry, so callers assert on the result before they use it.
    const auto menuAction = [](const QString& text) -> QAction* {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    };
    // Shift+F10, then the Menu key (which the window system turns into a
    // context-menu event from the keyboard).
    QTest::keyClick(window.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    QAction* show = menuAction(QStringLiteral("Show"));
    ASSERT_NE(show, nullptr);
    show->trigger();
    // Triggering an action from code leaves the popup open. Left there, it could be taken for the
    // next menu by menuAction().
    QApplication::activePopupWidget()->close();
    EXPECT_TRUE(field.revealed());
    EXPECT_EQ(field.text(), QStringLiteral("typed"));

    // Built by hand with the Keyboard reason, so the field has to open its menu without a mouse
    // position.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(field.input(), &menuKey);
    QAction* hide = menuAction(QStringLiteral("Hide"));
    ASSERT_NE(hide, nullptr);
    hide->trigger();
    QApplication::activePopupWidget()->close();
    EXPECT_FALSE(field.revealed());
}

TEST_F(ShellScreensTest, FieldsAreAsTallAsTheirFontNeeds) {
    makeLockedVault(QString::fromLatin1(goodPassword));
    // The font belongs to the whole application, so it is put back at the end for the tests that
    // run later in this process.
    const QFont desktopFont = QApplication::font();
    for (const int points : {9, 14, 22}) {
        SCOPED_TRACE(points);
        QFont font = desktopFont;
        font.setPointSize(points);
        QApplication::setFont(font);
        // Built after the font is set, and anew for each size, so the heights come from that font.
        FirstRunView firstRun(*app, theme);
        UnlockView unlock(*app, theme);
        // Tall enough for the largest font: nothing is squeezed for room.
        for (QWidget* screen : {static_cast<QWidget*>(&firstRun), static_cast<QWidget*>(&unlock)}) {
            screen->resize(900, 900);
            screen->show();
        }
        test::settle();
        // Zero means "not measured yet". The first field sets the height for this font size, and
        // the other two, one of them on a different screen, must match it.
        int frameHeight = 0;
        for (RevealableSecureField* field : {firstRun.passwordField(), firstRun.confirmField(), unlock.passwordField()}) {
            // QLineEdit draws its text in its height less a pixel above and below.
            EXPECT_GE(field->input()->height() - 2, QFontMetrics(field->input()->font()).height());
            if (frameHeight == 0) frameHeight = field->parentWidget()->height();
            EXPECT_EQ(field->parentWidget()->height(), frameHeight);
        }
    }
    QApplication::setFont(desktopFont);
}

TEST_F(ShellScreensTest, MenuCommandsFollowThePhaseAndTheActiveTab) {
    makeApp();
    auto window = makeWindow();
    AppCommands& commands = *window->commands();
    EXPECT_EQ(commands.exportVault()->text(), QStringLiteral("Export Vault…"));
    EXPECT_EQ(commands.exportVault()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    EXPECT_EQ(commands.closeTab()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    // At first run there is no open vault to export and no tab to close.
    EXPECT_FALSE(commands.exportVault()->isEnabled());
    EXPECT_FALSE(commands.closeTab()->isEnabled());

    ASSERT_TRUE(app->createVault(QString::fromLatin1(goodPassword), false));
    queue->runAll();
    EXPECT_TRUE(commands.exportVault()->isEnabled());
    // Created after the vault is open, so it counts just the signals from the trigger below.
    QSignalSpy exportRequested(app.get(), &AppModel::exportRequestChanged);
    commands.exportVault()->trigger();
    // The request is a running number and not a flag, so a repeated request would show as a new
    // value.
    EXPECT_EQ(app->exportRequest(), 1);
    EXPECT_EQ(exportRequested.count(), 1);

    app->lock();
    EXPECT_FALSE(commands.exportVault()->isEnabled());
    // Triggering a disabled action does nothing, so the number stays at 1.
    commands.exportVault()->trigger();
    EXPECT_EQ(app->exportRequest(), 1);

    // Tabs whose telnet connection is refused: real tabs without a peer.
    const std::uint16_t closedPort = fixtures::findFreeLoopbackPort();
    const auto first = sessions.open(QStringLiteral("first"), TerminalTab::TelnetSource{"127.0.0.1", closedPort});
    const auto second = sessions.open(QStringLiteral("second"), TerminalTab::TelnetSource{"127.0.0.1", closedPort});
    sessions.setActiveTabID(first->id());
    // The vault is locked at this point. Close Tab depends on the active tab and not on the phase.
    EXPECT_TRUE(commands.closeTab()->isEnabled());
    commands.closeTab()->trigger();
    // The tab is marked as closed by the user and not merely dropped from the list.
    EXPECT_TRUE(first->userClosed());
    ASSERT_EQ(sessions.tabs().size(), 1u);
    // Closing the active tab passes the active role to the one that is left.
    EXPECT_EQ(sessions.activeTabID(), second->id());
    commands.closeTab()->trigger();
    EXPECT_TRUE(sessions.tabs().empty());
    // Without tabs there is no active one, and the command goes off again.
    EXPECT_FALSE(sessions.activeTabID().has_value());
    EXPECT_FALSE(commands.closeTab()->isEnabled());
}

TEST_F(ShellScreensTest, QuitAsksAboutAnUnsavedEditorWhileAQuitFromElsewhereClosesTheWindow) {
    makeApp();
    auto window = makeWindow();
    ASSERT_TRUE(app->createVault(QString::fromLatin1(goodPassword), false));
    queue->runAll();
    auto* main = screenOf<MainWindowView>(*window);
    ASSERT_NE(main, nullptr);
    MainWindowModel& model = main->model();
    // A provider with made-up files, so the editor can load and be changed without a server.
    auto files = std::make_shared<testing::FakeProvider>("web", true);
    files->setFile("/notes.txt", "saved");
    model.openEditorTab(files, "/notes.txt", false);
    const auto editor = model.editorTabs().back();
    bool loaded = false;
    // The coroutine gets the tab and the flag as parameters and not as captures. Parameters are
    // copied into the coroutine's own frame, while captures live in the lambda object, which is
    // gone by the time the coroutine resumes.
    spawnOnGui(editor.get(), [](std::shared_ptr<EditorTab> tab, bool* done) -> asio::awaitable<void> {
        co_await tab->load();
        *done = true;
    }(editor, &loaded));
    // Waits until the text is in. The flag is a local variable, so the coroutine must also be done
    // with it before the test ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }));

    // Clean, nothing is asked; unsaved, Quit asks.
    window->commands()->quit()->trigger();
    EXPECT_FALSE(model.batchClose());
    // Differs from the loaded "saved", which makes the editor unsaved.
    editor->setText(QStringLiteral("typed"));
    window->commands()->quit()->trigger();
    ASSERT_TRUE(model.batchClose());
    // The question names exactly this editor, so the main window knows what it would be closing.
    EXPECT_EQ(model.batchClose()->dirty, std::vector<std::shared_ptr<EditorTab>>{editor});
    // Takes the question back, as if it had been cancelled, so the locked part starts without one.
    model.setBatchClose(std::nullopt);

    // Locked, the text is kept for the next unlock and Quit still asks,
    // naming no file; Escape stays, with the text kept and the keyboard
    // back in the unlock field.
    app->lock();
    // Locking has replaced the main window screen, so `main` and `model` must not be used from
    // here on. The unsaved text now sits with the root view, which stays.
    auto* unlock = screenOf<UnlockView>(*window);
    ASSERT_NE(unlock, nullptr);
    ASSERT_EQ(window->rootView()->keptEditors()->size(), 1u);
    window->commands()->quit()->trigger();
    QPointer<QMessageBox> question = window->keptTextQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Unsaved changes"));
    EXPECT_EQ(question->informativeText(),
              QStringLiteral("1 file has unsaved changes. Unlock to save them, or discard them and quit."));
    EXPECT_FALSE(question->informativeText().contains(QStringLiteral("notes.txt")));
    // With the question already open, a second Quit must lead back to the same box.
    window->commands()->quit()->trigger();
    EXPECT_EQ(window->keptTextQuestion(), question) << "asked once";
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question.isNull(); }));
    EXPECT_EQ(window->rootView()->keptEditors()->size(), 1u);
    // Waited for, since the focus can come back a moment after the box is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == unlock->passwordField()->input(); }));

    // The window system's close request asks the same; Discard All drops
    // the text.
    QCloseEvent closeRequest;
    // Events from the window system carry this mark and a close() from the program does not, so it
    // makes the event look like a request from outside.
    QSpontaneKeyEvent::setSpontaneous(&closeRequest);
    // Straight to the window: sending would take the mark off.
    static_cast<QObject*>(window.get())->event(&closeRequest);
    // The window refuses for now and stays until the question is answered.
    EXPECT_FALSE(closeRequest.isAccepted());
    question = window->keptTextQuestion();
    ASSERT_NE(question, nullptr);
    // Kept in a variable because buttons() returns a new list on each call, and begin() and end()
    // must belong to the same one.
    const auto buttons = question->buttons();
    const auto discard = std::find_if(buttons.begin(), buttons.end(), [](QAbstractButton* button) {
        return button->text() == QStringLiteral("Discard All");
    });
    // Checked before the iterator is followed: without a match it points past the last button.
    ASSERT_NE(discard, buttons.end());
    (*discard)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return question.isNull(); }));
    EXPECT_TRUE(window->rootView()->keptEditors()->empty());

    // Closing the windows as a quit does (the termination signal's too):
    // no question, the window goes.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->keptTextQuestion());
}

TEST_F(ShellScreensTest, AboutOpensOneWindowWithTheBuildsVersion) {
    makeApp();
    auto window = makeWindow();
    window->commands()->about()->trigger();
    QWidget* about = window->aboutWindow();
    ASSERT_NE(about, nullptr);
    window->commands()->about()->trigger();
    // The second command finds the open box and makes no other.
    EXPECT_EQ(window->aboutWindow(), about);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Orrindel"));
    EXPECT_EQ(about->width(), 460);
    EXPECT_EQ(about->layout()->contentsMargins(), QMargins(22, 22, 22, 22));
    for (const char* name : {"websiteLink", "helpLink"}) {
        auto* link = about->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(link, nullptr) << name;
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(link->palette().color(QPalette::ButtonText), theme.palette().accentLight) << "Midnight's readable accent";
        // Made by hand, so the result does not depend on where the real pointer is. The underline
        // comes with the pointer and goes when it leaves.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(link, &enter);
        EXPECT_TRUE(link->font().underline());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        EXPECT_FALSE(link->font().underline());
    }
    auto* version = about->findChild<QLabel*>(QStringLiteral("versionLabel"));
    ASSERT_NE(version, nullptr);
    // The version the project declares, beside the configured build number
    // or, without one, the fallback.
    const QString buildNumber = QStringLiteral(ORRINDEL_DECLARED_BUILD_NUMBER);
    // A declared version of 2.3 with build 41 reads "Version 2.3 (41)", and without a build number
    // "Version 2.3 (1)".
    EXPECT_EQ(version->text(), QStringLiteral("Version %1 (%2)")
                                   .arg(QStringLiteral(ORRINDEL_DECLARED_VERSION),
                                        buildNumber.isEmpty() ? QStringLiteral("1") : buildNumber));
    EXPECT_EQ(version->text(), buildVersionText());
    const auto labels = about->findChildren<QLabel*>();
    // The size is compared in device-independent units, so a 128-pixel image at a scale of 2 also
    // counts as 64. Labels without a picture have an empty size and do not match.
    const bool showsIcon = std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->pixmap().deviceIndependentSize() == QSizeF(64, 64);
    });
    EXPECT_TRUE(showsIcon) << "the application icon at 64 by 64";
}

TEST(AboutVersionTextTest, MissingOrNonTextValuesTakeTheDefaults) {
    EXPECT_EQ(aboutVersionText(QVariant(), QVariant()), QStringLiteral("Version 1.0 (1)"));
    // The numbers 2 and 7 could be turned into text but are not text, so both defaults apply, just
    // as for missing values.
    EXPECT_EQ(aboutVersionText(QVariant(2), QVariant(7)), QStringLiteral("Version 1.0 (1)"));
    EXPECT_EQ(aboutVersionText(QStringLiteral("2.3"), QStringLiteral("41")), QStringLiteral("Version 2.3 (41)"));
}

TEST_F(ShellScreensTest, RevealingKeepsTheTextAndANewFieldIsMasked) {
    // Counts the calls of the submit action, so a Return that fires twice would show.
    int submitted = 0;
    RevealableSecureField field(QStringLiteral("Master password"), theme, [&] { ++submitted; });
    EXPECT_FALSE(field.revealed());
    EXPECT_EQ(field.input()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.eyeButton()->toolTip(), QStringLiteral("Show"));
    EXPECT_EQ(field.eyeButton()->accessibleName(), QStringLiteral("Show password"));
    field.setText(QStringLiteral("typed"));
    // Revealing changes how the text is drawn and not the text itself. The tooltip and the
    // accessible name then describe the next click, which hides it.
    field.eyeButton()->click();
    EXPECT_TRUE(field.revealed());
    EXPECT_EQ(field.input()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field.text(), QStringLiteral("typed"));
    EXPECT_EQ(field.eyeButton()->toolTip(), QStringLiteral("Hide"));
    EXPECT_EQ(field.eyeButton()->accessibleName(), QStringLiteral("Hide password"));
    QTest::keyClick(field.input(), Qt::Key_Return);
    EXPECT_EQ(submitted, 1);

    // The submit action is optional. Without one, Return must neither call anything nor change the
    // mask.
    RevealableSecureField silent(QStringLiteral("Confirm password"), theme);
    QTest::keyClick(silent.input(), Qt::Key_Return);  // no submit action: nothing happens
    EXPECT_FALSE(silent.revealed());
}

}  // namespace
}  // namespace orrindel
