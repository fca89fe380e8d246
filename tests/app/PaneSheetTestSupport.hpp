#pragma once

#include "AppTestSupport.hpp"
#include "PaneTestSupport.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QTest>

#ifndef ORRINDEL_SCREENSHOT_DIR
#error "ORRINDEL_SCREENSHOT_DIR must name the folder for the screenshots"
#endif

namespace orrindel::test {

// A window for the pane's sheets to open over, with the theme they read.
class PaneSheetFixture : public PaneFixture {
protected:
    PaneSheetFixture() {
        window.resize(500, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A sheet over the window, shown as the pane column shows it.
    template <class Sheet>
    void present(Sheet& sheet) {
        sheet.open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        settle();
    }

    // Each theme in turn, the sheet shown: saved as <file>-<theme>.png.
    void shoot(QDialog& sheet, const QString& file) {
        const QString folder = QStringLiteral(ORRINDEL_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        sheet.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.activateWindow();
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            theme.setCurrent(id);
            applyApplicationTheme(theme.palette());
            settle();
            const QImage image = sheet.grab().toImage();
            EXPECT_TRUE(image.save(QStringLiteral("%1/%2-%3.png").arg(folder, file, rawValue(id))));
        }
        sheet.reject();
    }

    AppNotifications notifications;
    ThemeManager theme{preferences, notifications};
    QWidget window;
};

}  // namespace orrindel::test
