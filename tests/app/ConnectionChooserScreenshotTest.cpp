// The connection chooser, its host list and its two cards in a file-browser
// tab, drawn in a dark and a light theme; the images stay in the build folder.
#include "PaneViewTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/ConnectionChooser.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QImage>

namespace orrindel::test {
namespace {

using ConnectionChooserScreenshotTest = PaneViewFixture;

HostRecord shotHost(const std::string& id, const std::string& label, const std::string& address) {
    HostRecord host;
    host.id = id;
    host.label = label;
    host.address = address;
    host.connType = ConnType::ssh;
    return host;
}

TEST_F(ConnectionChooserScreenshotTest, TheChooserAndItsCardsPaintInADarkAndALightTheme) {
    SFTPTab tab(pane, makePane(QStringLiteral("right")));
    const std::vector<HostRecord> hosts{shotHost("A", "web-1", "web-1.example.net"),
                                        shotHost("B", "db & backups", "10.0.4.12"),
                                        shotHost("C", "build <runner>", "build.internal")};
    QCursor::setPos(QPoint(1500, 800));
    struct Shot {
        QString name;
        std::function<void(SFTPTabView&)> prepare;
    };
    const std::vector<Shot> shots{
        {QStringLiteral("pane-chooser"),
         [&](SFTPTabView& view) {
             // The right pane has the keyboard in its host list.
             tab.activate(SFTPTab::Side::right);
             ConnectionChooser& chooser = view.column(SFTPTab::Side::right)->chooser();
             chooser.handleChooserKey(Qt::Key_Right);
             chooser.handleChooserKey(Qt::Key_Return);
             chooser.handleChooserKey(Qt::Key_Down);
         }},
        {QStringLiteral("pane-cards"),
         [&](SFTPTabView&) {
             tab.left()->setConnectingLabel(QStringLiteral("web-1"));
             tab.right()->setFailedMessage(QStringLiteral("Couldn't connect to db & backups."));
             tab.activate(SFTPTab::Side::right);
         }},
    };
    for (const Shot& shot : shots) {
        SFTPTabView view(tab, hosts, {}, nullptr, theme);
        view.resize(1100, 620);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        shot.prepare(view);
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            theme.setCurrent(id);
            applyApplicationTheme(theme.palette());
            settle();
            const QImage image = view.grab().toImage();
            EXPECT_FALSE(singleColour(image)) << rawValue(id).toStdString();
            EXPECT_TRUE(image.save(screenshotPath(shot.name, id)));
        }
    }
}

}  // namespace
}  // namespace orrindel::test
