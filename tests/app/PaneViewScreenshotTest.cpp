// A pane showing a small folder tree, drawn in a dark and a light theme;
// the images stay in the build folder.
#include "PaneViewTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/ui/ThemeStyle.hpp>

#include <QDir>
#include <QImage>
#include <QSplitter>
#include <QToolButton>

namespace orrindel::test {
namespace {

using PaneViewScreenshotTest = PaneViewFixture;

TEST_F(PaneViewScreenshotTest, APaneShowingASmallTreePaintsInADarkAndALightTheme) {
    open(at("Docs"));
    open();
    pane->selectByClick(at("README.MD"));
    pane->toggleSelection(at("report.final.txt"));
    pane->setCursorPath(at("apps.d"));
    pane->setShowHidden(true);

    // The left pane active with its cursor; the right one at an empty folder.
    auto right = makePane(QStringLiteral("right"));
    run(*right, attach(right, std::make_shared<LocalFileProvider>(R, false)));
    run(*right, right->navigateTo(at("empty")));
    QSplitter window;
    auto* left = new SFTPPaneView(pane, QString::fromStdString(R), log.callbacks(), true, 0, theme);
    auto* other = new SFTPPaneView(right, QStringLiteral("Local"), log.callbacks(), false, 0, theme);
    window.addWidget(left);
    window.addWidget(other);
    window.resize(1100, 360);
    // The pointer rests outside the window, hovering nothing.
    QCursor::setPos(QPoint(1500, 800));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        settle();
        const QImage image = window.grab().toImage();
        EXPECT_FALSE(singleColour(image)) << rawValue(id).toStdString();
        EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("sftp-pane"), id)));
    }
}

}  // namespace
}  // namespace orrindel::test
