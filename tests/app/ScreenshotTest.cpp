#include "ShellTestSupport.hpp"

#include <app/main-window/AlertPresenter.hpp>
#include <app/main-window/MainWindowView.hpp>
#include <app/main-window/SheetPresenter.hpp>
#include <app/shell/AboutView.hpp>
#include <app/shell/RootView.hpp>
#include <app/shell/ShellWindow.hpp>
#include <app/shell/ThemeStyle.hpp>

#include <QDir>
#include <QMessageBox>
#include <QTest>
#include <QImage>
#include <QPixmap>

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

// Every screen drawn in a dark and a light theme; a blank or failed grab
// means the screen did not paint. The images stay in the build folder.
class ScreenshotTest : public test::ShellFixture {
protected:
    void check(QWidget& widget, const QString& name) {
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            theme.setCurrent(id);
            applyApplicationTheme(theme.palette());
            test::settle();
            QPixmap pixmap;
            EXPECT_NO_THROW(pixmap = widget.grab());
            ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
            const QImage image = pixmap.toImage();
            EXPECT_FALSE(singleColour(image)) << name.toStdString() << " in " << rawValue(id).toStdString();
            const QString folder = QStringLiteral(ORRINDEL_SCREENSHOT_DIR);
            QDir().mkpath(folder);
            EXPECT_TRUE(image.save(QStringLiteral("%1/%2-%3.png").arg(folder, name, rawValue(id))));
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

}  // namespace
}  // namespace orrindel
