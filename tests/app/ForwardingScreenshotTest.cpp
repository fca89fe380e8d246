/*
 * Renders the forwarding pane, its rule editor and the main window around the pane in one dark and
 * one light theme, and saves each picture. The only judgement made on a picture is that it exists
 * and has more than one colour; its looks are not compared with anything. Records are inserted
 * first, then a pane is opened on them, and each theme change is followed by a fresh round of
 * layout before the grab.
 */
#include "ForwardingViewTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/forwarding/ForwardingRuleEditor.hpp>
#include <app/main-window/PaneHost.hpp>

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

// The pane drawn in a dark and a light theme; a blank or failed grab means
// it did not paint. The images stay in the build folder.
class ForwardingScreenshotTest : public ForwardingPaneFixture {
protected:
    // stage, when given, runs after each theme change (which builds the
    // rows anew).
    void check(QWidget& widget, const QString& name, const std::function<void()>& stage = {}) {
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            theme.setCurrent(id);
            applyApplicationTheme(theme.palette());
            settle();
            // Runs after the first settle because the rows it touches must be the new ones. It has
            // to look them up each time, as row pointers from before the theme change would be
            // stale.
            if (stage) stage();
            settle();
            // Declared outside the grab so that it stays null if the grab throws, which the next
            // assertion then catches.
            QPixmap pixmap;
            EXPECT_NO_THROW(pixmap = widget.grab());
            // A fatal assertion in a helper leaves only check(); the calling test goes on with its
            // next picture.
            ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
            const QImage image = pixmap.toImage();
            EXPECT_FALSE(singleColour(image)) << name.toStdString() << " in " << rawValue(id).toStdString();
            EXPECT_TRUE(image.save(screenshotPath(name, id)));
        }
    }
};

TEST_F(ForwardingScreenshotTest, ThePaneItsEmptyStatesAndTheEditorInADarkAndALightTheme) {
    {
        auto pane = open();
        check(*pane, QStringLiteral("forwarding-pane-no-hosts"));
    }
    // The label contains "<", ">" and "&", so a widget that read it as markup would draw it
    // differently.
    insert(forwardingHost("S1", "db-primary <eu> & co"));
    {
        auto pane = open();
        pane->addButton()->setFocus(Qt::TabFocusReason);
        check(*pane, QStringLiteral("forwarding-pane-no-rules"));
    }
    insert(forwardingHost("S2", "bastion"));
    insert(forwardingHost("T", "lab switch", ConnType::telnet));
    insert(forwardingRule("R1", "S1", ForwardingType::local, 15432, "10.0.0.5", 5432, true));
    insert(forwardingRule("R2", "S1", ForwardingType::remote, 9000));
    insert(forwardingRule("R3", "S2", ForwardingType::dynamic, 1080, std::nullopt, std::nullopt, true));
    insert(forwardingRule("R4", "T", ForwardingType::local, 8080, "intranet", 80));
    auto pane = open();
    ASSERT_EQ(pane->rows().size(), 4u);
    // The counters and the dot as a running forward shows them.
    check(*pane, QStringLiteral("forwarding-pane"), [&] {
        // The two amounts are 49152 and 3452928, that is 48 × 1024 and about 3.29 × 1024 × 1024,
        // so sizes of different magnitude appear side by side with the zeros of R3.
        pane->row("R1")->setCounters(TunnelCounters{2, 48 * 1024, 3 * 1024 * 1024 + 300 * 1024});
        pane->row("R3")->setCounters(TunnelCounters{0, 0, 0});
        pane->headers()[0]->setConnected(true);
        pane->row("R2")->enabledSwitch()->setFocus(Qt::TabFocusReason);
    });

    pane->model().edit(pane->row("R1")->rule());
    ASSERT_NE(pane->editor(), nullptr);
    settle();
    check(*pane->editor(), QStringLiteral("forwarding-pane-editor"));
    // Closes the editor before the pane goes out of scope.
    pane->editor()->reject();
}

class ForwardingWindowScreenshotTest : public MainWindowFixture {};

// The pane inside the main window, as the sidebar's "Port forwarding" row
// opens it.
TEST_F(ForwardingWindowScreenshotTest, ThePaneInTheWindowInADarkAndALightTheme) {
    insert(VaultRecord{"V", "Vault", VaultColor::teal, 0, "", ""});
    insert(forwardingHost("S", "staging db"));
    insert(forwardingRule("R1", "S", ForwardingType::local, 15432, "10.0.0.5", 5432, true));
    insert(forwardingRule("R2", "S", ForwardingType::dynamic, 1080));
    auto view = showWindow(QSize(1100, 560));
    view->model().openManagerPane(ContentPane::forwarding());
    auto* pane = qobject_cast<ForwardingViewPane*>(view->paneHost()->paneView());
    ASSERT_NE(pane, nullptr);
    // The rows arrive some time after the pane opens, so a picture taken at once could show it
    // without them. The wait gives up after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->rows().size() == 2; }, 10000));
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        settle();
        const QImage image = view->grab().toImage();
        EXPECT_FALSE(singleColour(image));
        EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("forwarding-pane-window"), id)));
    }
}

}  // namespace
}  // namespace orrindel::test
