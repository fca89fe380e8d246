// The in-place questions of a pane column, drawn over a file-browser tab in
// a dark and a light theme; the images stay in the build folder.
#include "PaneViewTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/KeyNavConfirm.hpp>
#include <app/sftp-tab/PaneColumn.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QApplication>
#include <QImage>

namespace orrindel::test {
namespace {

using PaneQuestionScreenshotTest = PaneViewFixture;

// Puts two questions over the left pane of a two-pane tab, one about deleting a selection and one
// about a drop on a folder, and grabs the whole view under both themes, which makes four images. A
// question stays open while the theme changes beneath it, so the repaint of an open question is
// covered too. Escape then closes it, and the next one starts from a clear column.
TEST_F(PaneQuestionScreenshotTest, TheQuestionsPaintInADarkAndALightTheme) {
    open();
    auto right = makePane(QStringLiteral("right"));
    run(*right, attach(right, std::make_shared<LocalFileProvider>(R, false)));
    run(*right, right->navigateTo(at("Docs")));
    SFTPTab tab(pane, right);
    // The pointer's place can decide what is drawn as hovered, so it is fixed before the view is
    // shown.
    QCursor::setPos(QPoint(1500, 800));
    SFTPTabView view(tab, {}, {}, nullptr, theme);
    view.resize(1100, 620);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaneColumn& left = *view.column(SFTPTab::Side::left);
    FileEntry folder;
    folder.name = "apps.d";
    folder.path = at("apps.d");
    folder.isDirectory = true;

    // The steps are stored as functions because a question may be asked only when its turn comes.
    // They capture by reference, so the pane, the column and the folder must outlive the list.
    struct Shot {
        const char* name;
        std::function<void()> ask;
    };
    const std::vector<Shot> shots = {
        {"pane-delete-question",
         [&] {
             // The delete action takes its files from the pane's selection, so the selection is
             // set first.
             pane->setSelection({at("Makefile"), at("README.MD"), at("report.final.txt")});
             left.performAction(PaneAction::delete_);
         }},
        {"pane-drop-question",
         [&] { left.requestDropOnFolder(folder, {at("Docs") + "/x", at("Makefile")}, Qt::ShiftModifier); }},
    };
    for (const auto& shot : shots) {
        shot.ask();
        settle();
        ASSERT_NE(left.question(), nullptr);
        // The keyboard reaches the question with a delay. Without this wait the Escape at the end
        // of the round could go to another widget and leave the question open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == left.question()->keyTarget(); }));
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            theme.setCurrent(id);
            applyApplicationTheme(theme.palette());
            settle();
            const QImage image = view.grab().toImage();
            // An image of one single colour would mean that nothing was painted.
            EXPECT_FALSE(singleColour(image)) << rawValue(id).toStdString();
            EXPECT_TRUE(image.save(screenshotPath(QString::fromUtf8(shot.name), id)));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        EXPECT_FALSE(left.isDialogOpen());
    }
}

}  // namespace
}  // namespace orrindel::test
