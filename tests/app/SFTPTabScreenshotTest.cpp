// A file-browser tab with one local pane, a console and a queue, drawn in a
// dark and a light theme; the images stay in the build folder.
#include "PaneViewTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/ConflictPromptView.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>
#include <app/sftp-tab/TransferQueueSection.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <file-transfer/TransferEngine.hpp>

#include <QImage>

namespace orrindel::test {
namespace {

using SFTPTabScreenshotTest = PaneViewFixture;

// Two tab views, one with the transfer list in front and one with the console, are each grabbed in
// both themes, and the conflict prompt after them, which makes six images. No image is compared
// with a stored one: a grab fails only when it is one single colour or cannot be saved.
TEST_F(SFTPTabScreenshotTest, TheTabViewPaintsInADarkAndALightTheme) {
    open();
    SFTPTab tab(pane, makePane(QStringLiteral("right")));
    // Nothing here starts the queue, so the jobs serve only as rows to draw and can do without
    // providers on either side.
    TransferJob running = TransferJob::make(nullptr, R + "/report.final.txt", nullptr, "/srv/report.final.txt", 2048,
                                            ConflictPolicy::ask);
    tab.engine()->enqueue(running);
    tab.engine()->enqueue(TransferJob::make(nullptr, R + "/Makefile", nullptr, "/srv/Makefile", 6, ConflictPolicy::ask));
    tab.console()->append(QStringLiteral("✓ Uploaded Makefile"), SFTPConsole::Level::success);
    tab.console()->append(QStringLiteral("✗ Permission denied: /srv/x"), SFTPConsole::Level::error);
    tab.console()->append(QStringLiteral("Connected to host"), SFTPConsole::Level::info);

    // A pointer resting over a view can draw a hover highlight, so it is put at one fixed spot
    // before the grabs.
    QCursor::setPos(QPoint(1500, 800));
    for (const bool console : {false, true}) {
        // Each pass builds a new view over the same tab, so both show the same jobs and console
        // lines.
        SFTPTabView view(tab, {}, {}, nullptr, theme);
        if (console) view.setBottomTab(SFTPTabView::BottomTab::console);
        view.resize(1100, 620);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            theme.setCurrent(id);
            // The theme is switched first because the palette is read from the current one, and
            // the events are settled before the grab so that the restyled widgets are what gets
            // saved.
            applyApplicationTheme(theme.palette());
            settle();
            const QImage image = view.grab().toImage();
            EXPECT_FALSE(singleColour(image)) << rawValue(id).toStdString();
            EXPECT_TRUE(image.save(screenshotPath(console ? QStringLiteral("sftp-tab-console") : QStringLiteral("sftp-tab"), id)));
        }
    }

    // The quotes inside the name show how the prompt draws a file name that holds some itself.
    ConflictPromptView prompt(QStringLiteral("report \"final\".txt"), {}, theme);
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        settle();
        const QImage image = prompt.grab().toImage();
        EXPECT_FALSE(singleColour(image));
        EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("sftp-conflict"), id)));
    }
}

}  // namespace
}  // namespace orrindel::test
