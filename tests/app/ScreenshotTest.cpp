/*
 * Builds the app's windows, sheets and alerts on a test fixture, brings each into a chosen state
 * through its model or widgets, and grabs it as an image. Most tests pass a widget to check(),
 * which switches the theme, grabs, fails on a null or one-coloured image and saves the result; the
 * focus and tab-symbol tests compare pixels with palette colours instead. The fixture's theme
 * object is shared, so a window that stays open goes through each switch, and the theme set last
 * stays set. Work handed to the fixture's queue has to be run with runAll() before a test relies
 * on it. The contrast test needs no window and calculates from the palettes alone.
 */
#include "ScreenshotSupport.hpp"
#include "ShellTestSupport.hpp"
#include "SidebarTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/main-window/AlertPresenter.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/main-window/SidebarRenameField.hpp>
#include <app/main-window/SidebarView.hpp>
#include <app/main-window/StripChip.hpp>
#include <app/main-window/TabStripView.hpp>
#include <app/sftp-panes/LocalFolderAccess.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/shell/AboutView.hpp>
#include <app/shell/FirstRunView.hpp>
#include <app/shell/RootView.hpp>
#include <app/shell/SettingsWindow.hpp>
#include <app/shell/ShellWindow.hpp>
#include <app/shell/settings/AppearanceSettings.hpp>
#include <app/shell/settings/GeneralSettings.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <app/platform/FileRevealer.hpp>

#include <vault-store/Connection.hpp>
#include <vault-store/RowOperations.hpp>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <functional>

namespace orrindel {
namespace {

using test::screenshotPath;
using test::singleColour;

// Room left around a control in the images of its surroundings.
constexpr int around = 4;

// Whether colour is drawn in the band just outside the control.
bool outlinedIn(const QImage& image, const QColor& colour) {
    // With a margin of 4, an image 108 pixels wide counts columns 0 to 3 and 104 to 107 in every
    // row, and in the first and last four rows every column. Pixels of the control itself are left
    // out, so a button filled with the accent does not pass for one with a ring.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool band = x < around || y < around || x >= image.width() - around || y >= image.height() - around;
            // rgb() leaves alpha out on both sides, and the match is exact: one pixel of the pure
            // colour is enough, while a blended edge pixel does not count.
            if (band && image.pixelColor(x, y).rgb() == colour.rgb()) return true;
        }
    }
    return false;
}

// Fills the revealer argument of SettingsWindow and does nothing, so no test opens a file manager.
class NoRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path&) override {}
};

// Every screen drawn in a dark and a light theme; a blank or failed grab
// means the screen did not paint. The images stay in the build folder.
class ScreenshotTest : public test::ShellFixture {
protected:
    void useTheme(ThemeID id) {
        // The current theme is set first because the next line reads its palette from the same
        // object. Settling comes last, so that the caller's grab follows the events the switch has
        // posted.
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        test::settle();
    }

    // The window's pixels around control, with room for what is drawn just
    // outside it, while focusing has the focus.
    static QImage surroundings(QWidget& control, QWidget* focusing) {
        // The Tab reason makes this count as focus from the keyboard, which a widget may show
        // differently from focus by a mouse click.
        focusing->setFocus(Qt::TabFocusReason);
        test::settle();
        QWidget* window = control.window();
        // The control may sit several parents deep, so its corner is translated into window
        // coordinates, those of the grab below.
        const QRect area(control.mapTo(window, QPoint(0, 0)), control.size());
        // The whole window, then the part: a grab of a part leaves out
        // children that reach beyond it.
        return window->grab().toImage().copy(area.adjusted(-around, -around, around, around));
    }

    // Takes a widget that is already shown and in its final state, and leaves the daylight theme
    // set. A failed ASSERT here returns from this helper alone: the calling test goes on to its
    // next screen.
    void check(QWidget& widget, const QString& name) {
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            useTheme(id);
            // Declared outside the macro so that it outlives it: if grab() throws, the pixmap is
            // still null and the ASSERT below ends the run for this name.
            QPixmap pixmap;
            EXPECT_NO_THROW(pixmap = widget.grab());
            ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
            const QImage image = pixmap.toImage();
            EXPECT_FALSE(singleColour(image)) << name.toStdString() << " in " << rawValue(id).toStdString();
            // The path is asked for by name and theme, so one call asks for two images, and a name
            // used twice would ask for the same path again. The image is saved even when the
            // colour check has failed, which leaves it there to look at.
            EXPECT_TRUE(image.save(screenshotPath(name, id)));
        }
    }
};

// Goes through the states in the order a user meets them: no vault yet, a vault locked again, then
// a locked vault with fingerprint unlock turned on.
TEST_F(ScreenshotTest, EveryScreenPaintsInALightAndADarkTheme) {
    fingerprint->available = true;
    makeApp();
    ShellWindow window(*app, sessions, *forwarding, theme);
    window.resize(900, 560);
    window.show();
    check(window, QStringLiteral("first-run"));

    ASSERT_TRUE(app->createVault(QStringLiteral("correct horse 42"), false));
    // Creating the vault leaves work in the queue. It has to run before lock(), or there would be
    // no finished vault to lock.
    queue->runAll();
    app->lock();
    // The same window is used again: its root view has to replace the first-run screen by itself
    // when the phase changes.
    check(window, QStringLiteral("unlock-password"));

    preferences->setBiometricUnlockEnabled(true);
    app->lock();  // no change of phase: build the screen anew by hand
    ShellWindow fingerprintWindow(*app, sessions, *forwarding, theme);
    fingerprintWindow.resize(900, 560);
    fingerprintWindow.show();
    check(fingerprintWindow, QStringLiteral("unlock-fingerprint"));

    // This view takes neither the app nor the theme object, so what it shows of a theme comes from
    // the application-wide style that useTheme() applies.
    AboutView about;
    about.show();
    check(about, QStringLiteral("about"));
}

TEST_F(ScreenshotTest, TheMainWindowItsSheetsAndAnAlertPaintInALightAndADarkTheme) {
    fingerprint->available = true;
    makeApp();
    ASSERT_TRUE(app->createVault(QStringLiteral("correct horse 42"), false));
    queue->runAll();
    // The window is built after the vault is open, so its current screen should be the main one
    // already. qobject_cast gives null for another type of screen, and the ASSERT then stops the
    // test before the pointer is used.
    ShellWindow window(*app, sessions, *forwarding, theme);
    window.resize(900, 560);
    window.show();
    auto* main = qobject_cast<MainWindowView*>(window.rootView()->currentScreen());
    ASSERT_NE(main, nullptr);
    // The first reload has filled the counts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return forwarding->database() != nullptr; }, 10000));
    check(window, QStringLiteral("main-window"));

    // The dialog is expected as soon as the setter returns, with no event loop between. Each sheet
    // is taken down through the model again before the next one, so that they do not pile up over
    // the window.
    main->model().setSheet(SidebarSheet::newVault());
    ASSERT_NE(main->sheets().sheetDialog(), nullptr);
    check(*main->sheets().sheetDialog(), QStringLiteral("vault-editor-sheet"));
    main->model().setSheet(std::nullopt);

    // The security sheet has a model call and an accessor of its own, so the sheet value set above
    // neither opens nor closes it.
    main->model().openSecuritySheet();
    ASSERT_NE(main->sheets().securityDialog(), nullptr);
    check(*main->sheets().securityDialog(), QStringLiteral("fingerprint-sheet"));
    main->model().setShowSecurity(false);

    // Angle brackets would be taken for a tag if the box read its text as rich text, and the name
    // would vanish. The saved image shows whether it is still there; check() itself does not read
    // the text.
    main->model().setConnectError(QStringLiteral("Connection refused by <web-1> (port 22)."));
    ASSERT_NE(main->alerts().box(), nullptr);
    check(*main->alerts().box(), QStringLiteral("cant-connect-alert"));
    main->model().setConnectError(std::nullopt);
}

// Whatever has the keyboard focus shows it in the theme's accent, in every
// theme: each control's surroundings change when it takes the focus.
TEST_F(ScreenshotTest, TheFocusedControlShowsItInEveryTheme) {
    makeApp();
    ShellWindow window(*app, sessions, *forwarding, theme);
    window.resize(900, 560);
    window.show();
    window.activateWindow();
    // Qt gives the keyboard focus to a widget of the active window, so a ring cannot be expected
    // before the window system has activated this one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* firstRun = qobject_cast<FirstRunView*>(window.rootView()->currentScreen());
    ASSERT_NE(firstRun, nullptr);
    // A valid pair, so "Create vault" can take the focus.
    firstRun->passwordField()->setText(QStringLiteral("correct horse 42"));
    firstRun->confirmField()->setText(QStringLiteral("correct horse 42"));
    // The password field is a composite: its inner line edit takes the focus while the frame
    // around it shows the ring. That is why the table below keeps the two widgets apart.
    QLineEdit* password = firstRun->passwordField()->input();
    QLineEdit* confirm = firstRun->confirmField()->input();

    SettingsWindow settings(*app, theme, notifications, std::make_shared<NoRevealer>());
    settings.show();
    // Activating the settings takes the activation from the first window, so the loop below has to
    // give it back for each case.
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QCheckBox* autoLock = settings.general()->autoLockToggle();
    QSlider* minutes = settings.general()->minutesSlider();

    // The widget in elsewhere belongs to the same window as control, so the focus moves without a
    // change of window. It must not draw its own ring within four pixels of control, or the
    // unfocused image would hold the accent too.
    struct Case {
        const char* name;
        QWidget* control;    // what shows the focus
        QWidget* focusing;   // what takes it
        QWidget* elsewhere;  // takes it away again
    };
    const std::vector<Case> cases{
        {"field", firstRun->passwordField()->parentWidget(), password, confirm},
        {"create-button", firstRun->createButton(), firstRun->createButton(), password},
        {"checkbox", autoLock, autoLock, minutes},
        {"slider", minutes, minutes, autoLock},
    };
    for (ThemeID id : allThemeIDs) {
        useTheme(id);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + rawValue(id).toStdString());
            c.control->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(c.control->window()));
            // The focus is moved away first because an earlier case or theme may have left it on
            // the control. The checkbox case, for example, ends with the focus on the checkbox,
            // and the slider case starts from there.
            const QImage unfocused = surroundings(*c.control, c.elsewhere);
            const QImage focused = surroundings(*c.control, c.focusing);
            // A difference alone would also come from something like a text cursor. The two checks
            // after it tie the change to the accent: it is in the band with the focus and absent
            // without it.
            EXPECT_NE(focused, unfocused);
            EXPECT_TRUE(outlinedIn(focused, readableAccent(theme.palette())));
            EXPECT_FALSE(outlinedIn(unfocused, readableAccent(theme.palette())));
            focused.save(screenshotPath(QStringLiteral("focus-%1").arg(QLatin1String(c.name)), id));
        }
    }
}

// A settings window left open through a change of theme repaints its tab
// symbols in the new theme's colour, as it does its titles.
TEST_F(ScreenshotTest, TheSettingsTabSymbolsFollowAChangeOfTheme) {
    makeApp();
    // Whether every solid pixel of image is colour, and some are.
    const auto drawnIn = [](const QImage& image, const QColor& colour) {
        int solid = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Smoothed edges of a symbol are partly transparent and their colour may be
                // rounded, so the comparison takes just the pixels with alpha 255.
                if (pixel.alpha() < 255) continue;
                ++solid;
                if (pixel.rgb() != colour.rgb()) return false;
            }
        }
        // A missing icon gives an empty image, in which no pixel is wrong. The count turns that
        // into a failure.
        return solid > 0;
    };
    // Daylight is the start of one change and the end of the other, and the two end themes differ,
    // so the images saved below are asked for under separate themes.
    const std::pair<ThemeID, ThemeID> changes[] = {{ThemeID::daylight, ThemeID::nord},
                                                   {ThemeID::midnight, ThemeID::daylight}};
    for (const auto& [from, to] : changes) {
        SCOPED_TRACE(rawValue(from).toStdString() + " to " + rawValue(to).toStdString());
        useTheme(from);
        // The window has to exist before the second useTheme(). One built afterwards would take
        // the new colour from the start and prove nothing about repainting.
        SettingsWindow settings(*app, theme, notifications, std::make_shared<NoRevealer>());
        settings.show();
        test::settle();
        useTheme(to);
        QTabWidget* tabs = settings.tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            // The palette is read after the change, so a symbol still in the old theme's colour
            // fails, provided the two themes differ in textSecondary.
            EXPECT_TRUE(drawnIn(tabs->tabIcon(i).pixmap(16).toImage(), theme.palette().textSecondary))
                << tabs->tabText(i).toStdString();
        }
        EXPECT_TRUE(settings.grab().toImage().save(screenshotPath(QStringLiteral("settings-after-change"), to)));
    }
}

TEST(ThemeContrastTest, FocusRingsLinksAndCheckboxesStandOutInEveryTheme) {
    for (ThemeID id : allThemeIDs) {
        SCOPED_TRACE(rawValue(id).toStdString());
        const Palette& p = palette(id);
        EXPECT_GE(contrastRatio(readableAccent(p), p.windowBackground), 4.5);
        EXPECT_GE(contrastRatio(checkBoxOutline(p), p.windowBackground), 3.0);
        EXPECT_GE(contrastRatio(checkBoxOutline(p), p.raisedSurface), 3.0);
    }
}

// A small tree: a vault with nested groups and a host whose login is gone,
// a collapsed vault, and a vault of ungrouped hosts of every kind.
void fillSidebarTree(const VaultDatabase& database) {
    using test::sidebarHost;
    // All rows go in with one write, parents first: vaults, then groups, the login and the hosts,
    // so each ID that a row refers to is already there. G2 names G1 as its parent, which puts
    // web-1 and web-2 three levels below the root. The tree has 3 vaults, 4 groups and 9 hosts, 16
    // rows when everything is open; the sidebar test counts on that number.
    database.dbQueue()->write([&](Connection& db) {
        insertRecord(db, VaultRecord{"V1", "Production", VaultColor::coral, 0, "", ""});
        insertRecord(db, VaultRecord{"V2", "Staging", VaultColor::teal, 1, "", ""});
        insertRecord(db, VaultRecord{"V3", "Home Lab", VaultColor::green, 2, "", ""});
        insertRecord(db, HostGroupRecord{"G1", "V1", std::nullopt, "Servers", 0, "", ""});
        insertRecord(db, HostGroupRecord{"G2", "V1", std::string("G1"), "Web", 0, "", ""});
        insertRecord(db, HostGroupRecord{"G3", "V1", std::nullopt, "Databases", 0, "", ""});
        insertRecord(db, HostGroupRecord{"G4", "V2", std::nullopt, "Canary", 0, "", ""});
        // A key login whose key was deleted.
        insertRecord(db, IdentityRecord{"I1", "deploy", "deploy", AuthMethod::key, std::nullopt, std::nullopt, "", ""});
        insertRecord(db, sidebarHost("H1", "V1", "G2", "web-1", "10.0.1.11"));
        insertRecord(db, sidebarHost("H2", "V1", "G2", "web-2", "10.0.1.12"));
        insertRecord(db, sidebarHost("H3", "V1", "G1", "app-server", "10.0.2.20"));
        HostRecord warned = sidebarHost("H4", "V1", "G3", "db-primary", "db.internal");
        // The login is assigned here for this one host, so its row is the one to look at for the
        // effect of the missing key.
        warned.identityId = "I1";
        insertRecord(db, warned);
        insertRecord(db, sidebarHost("H5", "V1", std::nullopt, "bastion", "bastion.example.org"));
        insertRecord(db, sidebarHost("H6", "V2", "G4", "canary-1", "10.1.0.5"));
        insertRecord(db, sidebarHost("H7", "V3", std::nullopt, "router", "192.168.1.1", ConnType::telnet));
        insertRecord(db, sidebarHost("H8", "V3", std::nullopt, "Local shell", "", ConnType::localshell));
        insertRecord(db, sidebarHost("H9", "V3", std::nullopt, "nas", "nas.home.arpa"));
    });
}

TEST_F(ScreenshotTest, TheSidebarTreePaintsInALightAndADarkTheme) {
    makeApp();
    ASSERT_TRUE(app->createVault(QStringLiteral("correct horse 42"), false));
    queue->runAll();
    fillSidebarTree(*app->phase().database());
    // Set before the vault is unlocked again and the window is built, so that the sidebar starts
    // with V2 closed instead of being closed in view.
    preferences->setCollapsedVaults({QStringLiteral("V2")});
    app->lock();
    ASSERT_TRUE(app->unlock(QStringLiteral("correct horse 42")));
    // unlock() returning true does not finish the job: the rest waits in the queue, and the window
    // below needs it done to start on the main screen.
    queue->runAll();
    ShellWindow window(*app, sessions, *forwarding, theme);
    window.resize(900, 560);
    window.show();
    auto* main = qobject_cast<MainWindowView*>(window.rootView()->currentScreen());
    ASSERT_NE(main, nullptr);
    SidebarView* sidebar = main->sidebarColumn();
    // Of the 16 rows in the tree, the collapsed V2 hides its group G4 and host H6, which leaves
    // 14: nine for V1 and what it holds, one for V2, four for V3. A row added to fillSidebarTree()
    // changes this number.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->rows().rowCount() == 14; }, 10000))
        << sidebar->rows().rowCount();
    // The keyboard's place on a row, with the focus in the list.
    sidebar->list()->setFocus();
    sidebar->list()->setCurrentIndex(sidebar->rows().index(2));
    main->model().openManagerPane(ContentPane::keys());
    check(window, QStringLiteral("sidebar-tree"));

    // The text occurs in the names web-1 and web-2 and, apart from case, in that of their group.
    sidebar->searchField()->setText(QStringLiteral("web"));
    check(window, QStringLiteral("sidebar-search"));
    // Cleared before the rename below: app-server does not contain the search text, so its row
    // could be missing from a filtered list.
    sidebar->searchField()->clear();

    // A host's name in edit, and a drag over a group row.
    MainWindowModel& model = main->model();
    // The text is set before the ID that starts the edit, so the field has its content by the time
    // it appears.
    model.setEditHostText(QStringLiteral("app-server-2"));
    model.setEditingHostID("H3");
    // A row is named by its kind and ID; here that is the group Databases. Setting the value
    // stands in for a drag, so no mouse events are needed.
    model.setDropHoverID(QStringLiteral("group:G3"));
    window.activateWindow();
    // The field comes into being with the edit, so the pointer is tested before its focus. The
    // wait also keeps the grab from being taken before the focus has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->hostRenameField() && sidebar->hostRenameField()->hasFocus(); },
                                5000));
    check(window, QStringLiteral("sidebar-rename-and-drop"));
    // The edit and the hover are both undone, so neither is still pending behind the alert.
    model.cancelHostRename();
    model.setDropHoverID(std::nullopt);

    // front() needs a list that is not empty. The wait for 14 rows has already shown that the
    // vaults are loaded.
    model.setPendingVaultDelete(model.vaults().front());
    ASSERT_NE(main->alerts().box(), nullptr);
    check(*main->alerts().box(), QStringLiteral("delete-vault-alert"));
    model.setPendingVaultDelete(std::nullopt);
}

// The workspace: terminal, manager, file-browser and pinned chips over a
// running local terminal.
TEST_F(ScreenshotTest, TheWorkspacePaintsInALightAndADarkTheme) {
    ::setenv("SHELL", "/bin/sh", 1);
    makeApp();
    ASSERT_TRUE(app->createVault(QStringLiteral("correct horse 42"), false));
    queue->runAll();
    fillSidebarTree(*app->phase().database());
    app->lock();
    ASSERT_TRUE(app->unlock(QStringLiteral("correct horse 42")));
    queue->runAll();
    ShellWindow window(*app, sessions, *forwarding, theme);
    window.resize(1100, 620);
    window.show();
    window.activateWindow();
    // The chips are given the focus further down, and that needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* main = qobject_cast<MainWindowView*>(window.rootView()->currentScreen());
    ASSERT_NE(main, nullptr);
    MainWindowModel& model = main->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.vaults().empty(); }, 10000));

    model.openManagerPane(ContentPane::keys());
    model.openManagerPane(ContentPane::knownHosts());
    auto files = std::make_shared<SFTPTab>(std::make_shared<PaneModel>(QStringLiteral("left"), preferences),
                                           std::make_shared<PaneModel>(QStringLiteral("right"), preferences));
    // One tab with a left and a right pane gives the strip its file-browser chip. With the two
    // managers above and the two terminals below, that makes five chips.
    model.setSftpTabs({files});
    // The titles are those of hosts in the tree, but the source is a local shell, so the picture
    // looks like real use and needs no network.
    const auto web = sessions.open(QStringLiteral("web-1"), TerminalTab::LocalSource{});
    const auto db = sessions.open(QStringLiteral("db-primary"), TerminalTab::LocalSource{});
    // One terminal and one manager are pinned while others of each kind are not, so a single image
    // shows both looks.
    model.togglePin(StripRef::terminal(web->id()));
    model.togglePin(StripRef::manager(ContentPane::keys()));
    model.selectStripRef(StripRef::terminal(db->id()));
    // Input is sent once the shell is connected; before that there is nothing to receive it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return db->controller().connected(); }, 10000));
    // The shell works out the sum, so "workspace-42" can come from its output alone. The typed
    // line that the terminal echoes reads "workspace-$((6*7))" and would not end the wait below.
    const QByteArray command = "echo workspace-$((6*7)); ls /\r";
    db->controller().send(ByteView(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::transcript(*db->controller().terminalView()).join('\n').contains("workspace-42"); }, 10000));
    check(window, QStringLiteral("workspace-terminal"));

    // The active chip is keys and the focus goes to known hosts, so the image shows the mark of
    // the active chip and the focus ring on different chips.
    model.selectStripRef(StripRef::manager(ContentPane::keys()));
    // The keyboard on a chip shows the ring.
    main->tabStrip()->chip(StripRef::manager(ContentPane::knownHosts()))->setFocus(Qt::TabFocusReason);
    check(window, QStringLiteral("workspace-keys"));

    // Eight chips in a 900-wide window: each keeps a few characters, the
    // row scrolls to the active one.
    std::shared_ptr<TerminalTab> last;
    // Three more terminals on top of the five chips make eight. After the loop, last holds
    // staging-db, the one opened last.
    for (const char* title : {"build-server", "monitoring", "staging-db"}) {
        last = sessions.open(QString::fromLatin1(title), TerminalTab::LocalSource{});
    }
    window.resize(900, 620);
    model.selectStripRef(StripRef::terminal(last->id()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return last->controller().connected(); }, 10000));
    check(window, QStringLiteral("workspace-many-chips"));
    // An earlier chip becomes active, so the row has to scroll back from where the last terminal
    // had taken it.
    model.selectStripRef(StripRef::manager(ContentPane::knownHosts()));
    main->tabStrip()->chip(StripRef::manager(ContentPane::knownHosts()))->setFocus(Qt::TabFocusReason);
    check(window, QStringLiteral("workspace-many-chips-start"));

    // Walks over a copy of the list, because close() removes the tab from the list that tabs()
    // gives.
    for (const auto& tab : std::vector(sessions.tabs())) sessions.close(tab->id());
    model.setPane(ContentPane::sessions());
    check(window, QStringLiteral("workspace-empty"));
}

// Needs neither app nor vault: a plain widget serves as the parent. pickFolder() has to return
// while its dialog is still open, and the dialog has to be a descendant of the window, or
// findChild() would come back with null. The callback ignores its answer, as no folder is chosen
// here.
TEST_F(ScreenshotTest, TheFolderQuestionPaintsInALightAndADarkTheme) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    DialogFolderPicker picker(&window);
    picker.pickFolder(QDir::homePath(), [](std::optional<QString>) {});
    auto* dialog = window.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    // A fixed size, so that the image does not depend on the one the dialog picks for itself.
    dialog->resize(760, 460);
    check(*dialog, QStringLiteral("folder-question"));
}

}  // namespace
}  // namespace orrindel
