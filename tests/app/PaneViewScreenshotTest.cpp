// A pane showing a small folder tree, drawn in a dark and a light theme;
// the images stay in the build folder.
#include "PaneViewTestSupport.hpp"

#include <app/shell/ThemeStyle.hpp>

#include <QDir>
#include <QImage>
#include <QSplitter>
#include <QToolButton>

#ifndef ORRINDEL_SCREENSHOT_DIR
#error "ORRINDEL_SCREENSHOT_DIR must name the folder for the screenshots"
#endif

namespace orrindel::test {
namespace {

using PaneViewScreenshotTest = PaneViewFixture;

bool singleColour(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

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

    const QString folder = QStringLiteral(ORRINDEL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        settle();
        const QImage image = window.grab().toImage();
        EXPECT_FALSE(singleColour(image)) << rawValue(id).toStdString();
        EXPECT_TRUE(image.save(QStringLiteral("%1/sftp-pane-%2.png").arg(folder, rawValue(id))));
    }
}

}  // namespace
}  // namespace orrindel::test
