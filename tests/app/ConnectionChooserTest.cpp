#include "FolderPickerTestSupport.hpp"
#include "PaneViewTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/sftp-panes/KeyCapture.hpp>
#include <app/sftp-panes/LocalFolderAccess.hpp>
#include <app/sftp-panes/LocalPane.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/ConnectionChooser.hpp>
#include <app/sftp-tab/PaneColumn.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <file-transfer/LocalFileProvider.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>

namespace orrindel::test {
namespace {

HostRecord sshHost(const std::string& id, const std::string& label) {
    HostRecord host;
    host.id = id;
    host.label = label;
    host.address = label + ".example.net";
    host.connType = ConnType::ssh;
    host.port = 22;
    return host;
}

// Two columns of one tab over stored hosts; the connect answers only when
// the test says so.
class ConnectionChooserTest : public PaneViewFixture {
protected:
    void build(std::vector<HostRecord> hosts) {
        hosts_ = std::move(hosts);
        SFTPTabCallbacks callbacks;
        callbacks.connect = [this](HostRecord host) { return answerConnect(this, std::move(host)); };
        callbacks.sandboxed = [this] { return sandboxed; };
        auto* layout = new QHBoxLayout(&window);
        left = new PaneColumn(tab.left(), tab.right(), SFTPTab::Side::left, tab.engine(), tab, hosts_, callbacks,
                              access, theme);
        right = new PaneColumn(tab.right(), tab.left(), SFTPTab::Side::right, tab.engine(), tab, hosts_, callbacks,
                               access, theme);
        layout->addWidget(left);
        layout->addWidget(right);
        window.resize(1000, 460);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        tab.activate(SFTPTab::Side::left);
        settle();
    }

    static asio::awaitable<PaneConnectAnswer> answerConnect(ConnectionChooserTest* test, HostRecord host) {
        test->connects.push_back(host.label);
        co_return std::nullopt;
    }

    // A key on whatever has the keyboard, as the user presses it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
        settle();
    }

    ConnectionChooser& chooser(PaneColumn* column) { return column->chooser(); }

    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    std::shared_ptr<LocalFolderAccess> access = std::make_shared<LocalFolderAccess>(preferences, picker);
    SFTPTab tab{pane, makePane(QStringLiteral("right"))};
    QWidget window;
    PaneColumn* left = nullptr;
    PaneColumn* right = nullptr;
    std::vector<HostRecord> hosts_;
    std::vector<std::string> connects;
    bool sandboxed = true;
};

TEST_F(ConnectionChooserTest, TheKeyTableWorksOnTheFocusedChooserWithModifiersIgnored) {
    build({sshHost("A", "web-1"), sshHost("B", "db-1")});
    ConnectionChooser& c = chooser(left);
    ASSERT_EQ(QApplication::focusWidget(), c.keyTarget());
    EXPECT_TRUE(c.localTile()->selected());
    EXPECT_FALSE(chooser(right).localTile()->selected());

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int chooserSel;
        bool inHostList;
        int hostSel;
    };
    const std::vector<Step> steps{
        {Qt::Key_Right, Qt::ControlModifier, 1, false, 0},
        {Qt::Key_Down, {}, 1, false, 0},           // tiles: nothing
        {Qt::Key_Escape, {}, 1, false, 0},         // tiles: nothing
        {Qt::Key_Return, Qt::ControlModifier, 1, true, 0},
        {Qt::Key_Up, {}, 1, true, 0},              // first row: stays
        {Qt::Key_Down, Qt::ShiftModifier, 1, true, 1},
        {Qt::Key_Down, {}, 1, true, 1},            // last row: stays
        {Qt::Key_Left, {}, 1, true, 1},            // host list: nothing
        {Qt::Key_Escape, {}, 1, false, 1},         // back to the tiles, remote still marked
        {Qt::Key_Left, {}, 0, false, 1},
        {Qt::Key_Right, {}, 1, false, 1},
        {Qt::Key_Enter, Qt::KeypadModifier, 1, true, 0},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        press(s.key, s.modifiers);
        SCOPED_TRACE(i);
        EXPECT_EQ(c.chooserSel(), s.chooserSel);
        EXPECT_EQ(c.inHostList(), s.inHostList);
        EXPECT_EQ(c.hostSel(), s.hostSel);
    }
    // The white outline only where the keyboard is: the row, not a tile.
    EXPECT_TRUE(c.hostRow(0)->outlined());
    EXPECT_FALSE(c.remoteTile()->selected());
    EXPECT_FALSE(c.differentFolderButton()->isVisible());

    // Tab moves the keyboard to the other pane, in either state; the
    // outline goes with it.
    press(Qt::Key_Tab);
    EXPECT_EQ(tab.activeSide(), SFTPTab::Side::right);
    EXPECT_EQ(QApplication::focusWidget(), chooser(right).keyTarget());
    EXPECT_FALSE(c.hostRow(0)->outlined());
    EXPECT_TRUE(c.hostRow(0)->filled());
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tab.activeSide(), SFTPTab::Side::left);

    // Return on a row connects to it; the failure card then takes the
    // keyboard, and "Choose Connection" returns to the tiles.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_EQ(connects, std::vector<std::string>{"db-1"});
    EXPECT_EQ(c.page(), ConnectionChooser::Page::failed);
    EXPECT_EQ(c.failureText()->text(), QStringLiteral("Couldn't connect to db-1."));
    EXPECT_EQ(c.failureText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(QApplication::focusWidget(), c.chooseConnectionButton());
    EXPECT_EQ(c.chooserSel(), 1);
    EXPECT_EQ(c.hostSel(), 1);
    press(Qt::Key_Return);
    EXPECT_EQ(c.page(), ConnectionChooser::Page::chooser);
    EXPECT_FALSE(c.inHostList());
    EXPECT_TRUE(c.remoteTile()->selected());
    EXPECT_EQ(QApplication::focusWidget(), c.keyTarget());
    // Keys that are not the table's pass on.
    EXPECT_FALSE(c.handleChooserKey(Qt::Key_A));
    EXPECT_FALSE(c.handleChooserKey(Qt::Key_Space));
}

TEST_F(ConnectionChooserTest, WithoutHostsTheRemoteTileIsOffButTakesTheOutline) {
    build({});
    ConnectionChooser& c = chooser(left);
    EXPECT_EQ(c.remoteTile()->subtitle(), QStringLiteral("No SSH hosts yet"));
    EXPECT_FALSE(c.remoteTile()->tileEnabled());
    EXPECT_EQ(c.localTile()->subtitle(), QStringLiteral("Files on this computer"));
    QTest::mouseClick(c.remoteTile(), Qt::LeftButton, {}, c.remoteTile()->rect().center());
    settle();
    EXPECT_FALSE(c.inHostList());
    EXPECT_EQ(c.chooserSel(), 0);
    press(Qt::Key_Right);
    EXPECT_TRUE(c.remoteTile()->selected());
    press(Qt::Key_Return);
    EXPECT_FALSE(c.inHostList());
    EXPECT_EQ(c.page(), ConnectionChooser::Page::chooser);
}

TEST_F(ConnectionChooserTest, AClickOnAHostRowOfTheInactivePaneActivatesItAndConnects) {
    build({sshHost("A", "web-1")});
    ConnectionChooser& c = chooser(right);
    QTest::mouseClick(c.remoteTile(), Qt::LeftButton, {}, c.remoteTile()->rect().center());
    settle();
    EXPECT_EQ(tab.activeSide(), SFTPTab::Side::right);
    ASSERT_TRUE(c.inHostList());
    tab.activate(SFTPTab::Side::left);
    settle();
    EXPECT_FALSE(c.hostRow(0)->outlined());
    QTest::mouseClick(c.hostRow(0), Qt::LeftButton, {}, c.hostRow(0)->rect().center());
    settle();
    EXPECT_EQ(tab.activeSide(), SFTPTab::Side::right);
    EXPECT_EQ(connects, std::vector<std::string>{"web-1"});
    EXPECT_EQ(tab.right()->failedMessage(), std::optional<QString>(QStringLiteral("Couldn't connect to web-1.")));
    EXPECT_FALSE(c.inHostList());
}

TEST_F(ConnectionChooserTest, ALongHostListScrollsTheSelectedRowIntoView) {
    std::vector<HostRecord> hosts;
    for (int i = 0; i < 30; ++i) hosts.push_back(sshHost("H" + std::to_string(i), "host-" + std::to_string(i)));
    build(hosts);
    ConnectionChooser& c = chooser(left);
    press(Qt::Key_Right);
    press(Qt::Key_Return);
    ASSERT_TRUE(c.inHostList());
    QScrollBar* bar = c.hostList()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "thirty hosts fit";
    const auto rowShown = [&](int i) {
        QWidget* row = c.hostRow(i);
        const QRect inViewport(row->mapTo(c.hostList()->viewport(), QPoint(0, 0)), row->size());
        return c.hostList()->viewport()->rect().contains(inViewport);
    };
    EXPECT_TRUE(rowShown(0));
    for (int i = 0; i < 29; ++i) press(Qt::Key_Down);
    EXPECT_EQ(c.hostSel(), 29);
    EXPECT_TRUE(rowShown(29));
    EXPECT_FALSE(rowShown(0));
    for (int i = 0; i < 29; ++i) press(Qt::Key_Up);
    EXPECT_TRUE(rowShown(0));
}

TEST_F(ConnectionChooserTest, TheLocalTileOpensHomeOrTheGrantedFolder) {
    namespace fs = std::filesystem;
    const std::string granted = R + "/Docs";
    const std::string vanished = R + "/gone";
    struct Case {
        const char* name;
        bool sandboxed;
        std::optional<std::string> remembered;  // chosen before through the picker
        std::string expectedRoot;
        bool confined;
        bool asks;
    };
    const std::vector<Case> cases{
        {"not sandboxed", false, std::nullopt, R, false, false},
        {"a usable grant", true, granted, granted, true, false},
        {"a vanished grant", true, vanished, R + "/empty", true, true},
        {"no grant", true, std::nullopt, R + "/empty", true, true},
    };
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(R));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir settings{"orrindel-chooser-"};
        auto prefs = std::make_shared<Preferences>(QString::fromStdString((settings.path() / "o.conf").string()));
        access = std::make_shared<LocalFolderAccess>(prefs, picker);
        if (c.remembered) {
            fs::create_directories(*c.remembered);
            picker->next = QString::fromStdString(*c.remembered);
            access->chooseFolder(std::nullopt, {});
            if (*c.remembered == vanished) fs::remove(vanished);
        }
        picker->starts.clear();
        picker->next = QString::fromStdString(R + "/empty");
        sandboxed = c.sandboxed;
        tab.left()->reset();
        delete left;
        delete right;
        delete window.layout();
        build({});
        ConnectionChooser& chooserOf = chooser(left);
        // Only a remembered grant offers another folder.
        EXPECT_EQ(chooserOf.differentFolderButton()->isVisible(), c.remembered.has_value());
        // Two quick Returns (the second before the open has gone on) open once.
        QWidget* keys = QApplication::focusWidget();
        ASSERT_EQ(keys, chooserOf.keyTarget());
        QTest::keyClick(keys, Qt::Key_Return);
        EXPECT_TRUE(chooserOf.openingLocal());
        QTest::keyClick(keys, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooserOf.openingLocal(); }));
        ASSERT_TRUE(tab.left()->provider());
        const auto* local = dynamic_cast<const LocalFileProvider*>(tab.left()->provider().get());
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->label(), "Local \u2014 " + c.expectedRoot);
        EXPECT_EQ(tab.left()->path(), c.expectedRoot);
        EXPECT_EQ(picker->starts.size(), c.asks ? 1u : 0u);
        EXPECT_EQ(chooserOf.page(), ConnectionChooser::Page::none);
        // Confined: outside the root is refused.
        const bool outside = run(*tab.left(), tab.left()->openPath("/"));
        EXPECT_EQ(outside, c.confined);
    }
    qputenv("HOME", home);
}

TEST_F(ConnectionChooserTest, AnotherFolderIsAlwaysAskedForAndACancelLeavesTheChooser) {
    build({});
    picker->next = QString::fromStdString(R + "/Docs");
    access->chooseFolder(std::nullopt, {});
    delete left;
    delete right;
    delete window.layout();
    build({});
    ConnectionChooser& c = chooser(left);
    ASSERT_TRUE(c.differentFolderButton()->isVisible());
    picker->starts.clear();
    picker->next.reset();
    QTest::mouseClick(c.differentFolderButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(picker->starts.size(), 1u);
    EXPECT_FALSE(c.openingLocal());
    EXPECT_EQ(c.page(), ConnectionChooser::Page::chooser);
    picker->next = QString::fromStdString(R + "/apps.d");
    QTest::mouseClick(c.differentFolderButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.left()->provider() != nullptr; }));
    EXPECT_EQ(tab.left()->provider()->label(), "Local \u2014 " + R + "/apps.d");
}

TEST_F(ConnectionChooserTest, TheKeyboardReachesAnotherFolderFromTheTiles) {
    build({sshHost("A", "web-1")});
    picker->next = QString::fromStdString(R + "/Docs");
    access->chooseFolder(std::nullopt, {});
    delete left;
    delete right;
    delete window.layout();
    build({sshHost("A", "web-1")});
    ConnectionChooser& c = chooser(left);
    ASSERT_TRUE(c.differentFolderButton()->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), c.keyTarget());
    const auto onLink = [&] {
        return c.linkSel() && !c.localTile()->selected() && !c.remoteTile()->selected();
    };

    // Down from either tile chooses the link, Up or Left/Right go back.
    press(Qt::Key_Down);
    EXPECT_TRUE(onLink());
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        applyApplicationTheme(theme.palette());
        settle();
        EXPECT_TRUE(window.grab().toImage().save(screenshotPath(QStringLiteral("pane-chooser-other-folder"), id)));
    }
    press(Qt::Key_Up);
    EXPECT_FALSE(c.linkSel());
    EXPECT_TRUE(c.localTile()->selected());
    press(Qt::Key_Right);
    press(Qt::Key_Down);
    EXPECT_TRUE(onLink());
    press(Qt::Key_Right);
    EXPECT_TRUE(c.remoteTile()->selected());
    EXPECT_FALSE(c.linkSel());

    // Return on the link always asks; a cancelled pick leaves the chooser
    // with the keyboard, the link still chosen.
    press(Qt::Key_Down);
    picker->starts.clear();
    picker->next.reset();
    press(Qt::Key_Return);
    EXPECT_EQ(picker->starts.size(), 1u);
    EXPECT_EQ(c.page(), ConnectionChooser::Page::chooser);
    EXPECT_EQ(QApplication::focusWidget(), c.keyTarget());
    EXPECT_TRUE(onLink());
    picker->next = QString::fromStdString(R + "/apps.d");
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.left()->provider() != nullptr; }));
    EXPECT_EQ(tab.left()->provider()->label(), "Local \u2014 " + R + "/apps.d");
}

}  // namespace
}  // namespace orrindel::test

namespace orrindel::test {
namespace {

TEST(AppSandboxTest, TheVariablesPresenceCountsWhateverItsValue) {
    const std::optional<QByteArray> saved =
        qEnvironmentVariableIsSet(appSandboxVariable) ? std::optional(qgetenv(appSandboxVariable)) : std::nullopt;
    qunsetenv(appSandboxVariable);
    EXPECT_FALSE(runsSandboxed(processEnvironmentProbe()));
    EXPECT_FALSE(runsSandboxed({}));
    for (const char* value : {"", "0", "org.example.container"}) {
        qputenv(appSandboxVariable, value);
        EXPECT_TRUE(runsSandboxed({})) << value;
    }
    if (saved) {
        qputenv(appSandboxVariable, *saved);
    } else {
        qunsetenv(appSandboxVariable);
    }
}

}  // namespace
}  // namespace orrindel::test
