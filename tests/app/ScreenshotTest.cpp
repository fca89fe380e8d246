#include "ShellTestSupport.hpp"

#include <app/main-window/AlertPresenter.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/shell/AboutView.hpp>
#include <app/shell/FirstRunView.hpp>
#include <app/shell/RevealableSecureField.hpp>
#include <app/shell/RootView.hpp>
#include <app/shell/SettingsWindow.hpp>
#include <app/shell/ShellWindow.hpp>
#include <app/shell/ThemeStyle.hpp>
#include <app/shell/settings/AppearanceSettings.hpp>
#include <app/shell/settings/GeneralSettings.hpp>

#include <app/platform/FileRevealer.hpp>

#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <functional>

#ifndef ORRINDEL_SCREENSHOT_DIR
#error "ORRINDEL_SCREENSHOT_DIR must name the folder for the screenshots"
#endif

namespace orrindel {
namespace {

bool singleColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

// Room left around a control in the images of its surroundings.
constexpr int around = 4;

// Whether colour is drawn in the band just outside the control.
bool outlinedIn(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool band = x < around || y < around || x >= image.width() - around || y >= image.height() - around;
            if (band && image.pixelColor(x, y).rgb() == colour.rgb()) return true;
        }
    }
    return false;
}

class NoRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path&) override {}
};

// Every screen drawn in a dark and a light theme; a blank or failed grab
// means the screen did not paint. The images stay in the build folder.
class ScreenshotTest : public test::ShellFixture {
protected:
    void useTheme(ThemeID id) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        test::settle();
    }

    // The window's pixels around control, with room for what is drawn just
    // outside it, while focusing has the focus.
    static QImage surroundings(QWidget& control, QWidget* focusing) {
        focusing->setFocus(Qt::TabFocusReason);
        test::settle();
        QWidget* window = control.window();
        const QRect area(control.mapTo(window, QPoint(0, 0)), control.size());
        // The whole window, then the part: a grab of a part leaves out
        // children that reach beyond it.
        return window->grab().toImage().copy(area.adjusted(-around, -around, around, around));
    }

    static QString folder() {
        const QString path = QStringLiteral(ORRINDEL_SCREENSHOT_DIR);
        QDir().mkpath(path);
        return path;
    }

    void check(QWidget& widget, const QString& name) {
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            useTheme(id);
            QPixmap pixmap;
            EXPECT_NO_THROW(pixmap = widget.grab());
            ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
            const QImage image = pixmap.toImage();
            EXPECT_FALSE(singleColour(image)) << name.toStdString() << " in " << rawValue(id).toStdString();
            EXPECT_TRUE(image.save(QStringLiteral("%1/%2-%3.png").arg(folder(), name, rawValue(id))));
        }
    }
};

TEST_F(ScreenshotTest, EveryScreenPaintsInALightAndADarkTheme) {
    fingerprint->available = true;
    makeApp();
    ShellWindow window(*app, sessions, *forwarding, theme);
    window.resize(900, 560);
    window.show();
    check(window, QStringLiteral("first-run"));

    ASSERT_TRUE(app->createVault(QStringLiteral("correct horse 42"), false));
    queue->runAll();
    app->lock();
    check(window, QStringLiteral("unlock-password"));

    preferences->setBiometricUnlockEnabled(true);
    app->lock();  // no change of phase: build the screen anew by hand
    ShellWindow fingerprintWindow(*app, sessions, *forwarding, theme);
    fingerprintWindow.resize(900, 560);
    fingerprintWindow.show();
    check(fingerprintWindow, QStringLiteral("unlock-fingerprint"));

    AboutView about;
    about.show();
    check(about, QStringLiteral("about"));
}

TEST_F(ScreenshotTest, TheMainWindowItsSheetsAndAnAlertPaintInALightAndADarkTheme) {
    fingerprint->available = true;
    makeApp();
    ASSERT_TRUE(app->createVault(QStringLiteral("correct horse 42"), false));
    queue->runAll();
    ShellWindow window(*app, sessions, *forwarding, theme);
    window.resize(900, 560);
    window.show();
    auto* main = qobject_cast<MainWindowView*>(window.rootView()->currentScreen());
    ASSERT_NE(main, nullptr);
    // The first reload has filled the counts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return forwarding->database() != nullptr; }, 10000));
    check(window, QStringLiteral("main-window"));

    main->model().setSheet(SidebarSheet::newVault());
    ASSERT_NE(main->sheets().sheetDialog(), nullptr);
    check(*main->sheets().sheetDialog(), QStringLiteral("vault-editor-sheet"));
    main->model().setSheet(std::nullopt);

    main->model().openSecuritySheet();
    ASSERT_NE(main->sheets().securityDialog(), nullptr);
    check(*main->sheets().securityDialog(), QStringLiteral("fingerprint-sheet"));
    main->model().setShowSecurity(false);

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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* firstRun = qobject_cast<FirstRunView*>(window.rootView()->currentScreen());
    ASSERT_NE(firstRun, nullptr);
    // A valid pair, so "Create vault" can take the focus.
    firstRun->passwordField()->setText(QStringLiteral("correct horse 42"));
    firstRun->confirmField()->setText(QStringLiteral("correct horse 42"));
    QLineEdit* password = firstRun->passwordField()->input();
    QLineEdit* confirm = firstRun->confirmField()->input();

    SettingsWindow settings(*app, theme, notifications, std::make_shared<NoRevealer>());
    settings.show();
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QCheckBox* autoLock = settings.general()->autoLockToggle();
    QSlider* minutes = settings.general()->minutesSlider();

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
            const QImage unfocused = surroundings(*c.control, c.elsewhere);
            const QImage focused = surroundings(*c.control, c.focusing);
            EXPECT_NE(focused, unfocused);
            EXPECT_TRUE(outlinedIn(focused, readableAccent(theme.palette())));
            EXPECT_FALSE(outlinedIn(unfocused, readableAccent(theme.palette())));
            focused.save(QStringLiteral("%1/focus-%2-%3.png").arg(folder(), QLatin1String(c.name), rawValue(id)));
        }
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

}  // namespace
}  // namespace orrindel
