/*
 * Drives TerminalController between a real terminal view and a connection made of a byte stream
 * and three callbacks, for input, size and close. The controller's pump feeds what is pushed to
 * the stream into the view, while keys and the view's own answers go back through the input
 * callback. Output may appear after push or attach has returned, so the tests wait with spinUntil
 * for expected text and call settle before checking that something did not happen. Settings, theme
 * and notices belong to the fixture, and its records of input, sizes and closes add up over
 * attachments.
 */
#include "AppTestSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/platform/Preferences.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/ui/ThemeManager.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/localshell/LocalShell.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <QFontDatabase>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace orrindel {
namespace {

using test::spinUntil;

Bytes bytes(std::string_view text) { return bytesOf(text); }

// A controller over a private settings file, theme and notices, and what
// its connection hears.
class TerminalControllerTest : public ::testing::Test {
protected:
    std::unique_ptr<TerminalController> makeController() {
        return std::make_unique<TerminalController>(preferences, theme, notifications);
    }

    // The callbacks write to the fixture, which outlives the controllers made inside a test.
    // Nothing is cleared here, so a second attach goes on adding to the same records.
    void attach(TerminalController& controller, std::shared_ptr<AsyncStream<Bytes>> output) {
        controller.attach(
            std::move(output), [this](Bytes input) { typed.append(input.begin(), input.end()); },
            [this](int columns, int rows) { resizes.emplace_back(columns, rows); }, [this] { ++closes; });
    }

    // Lays the controller's view out at `columns` × `rows` in a window of its own.
    static void layOut(TerminalController& controller, int columns, int rows) {
        PersistentTerminalView* view = controller.terminalView();
        // Qt holds back the resize event of a hidden widget until it is shown, so the view needs
        // both calls to learn its grid.
        view->resize(view->sizeForGrid(columns, rows));
        view->show();
    }

    // The members below depend on this order: the settings file lies in this folder, and the theme
    // is built from the preferences and the notices. Destruction runs the other way, so the folder
    // goes last.
    fixtures::TempDir temp{"orrindel-terminal-"};
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(QString::fromStdString((temp / "settings.ini").string()));
    AppNotifications notifications;
    ThemeManager theme{preferences, notifications};

    std::string typed;
    std::vector<std::pair<int, int>> resizes;
    int closes = 0;
};

QString systemMonospaceFamily() { return QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); }

TEST_F(TerminalControllerTest, FontAndScrollbackFollowTheStoredSettingsWithTheirFallbacks) {
    const QString installed = QStringLiteral("DejaVu Serif");
    // Without this font the cases that ask for it would get the fallback family and fail for the
    // wrong reason.
    ASSERT_TRUE(QFontDatabase::hasFamily(installed));
    struct Case {
        std::optional<QString> name;
        std::optional<double> size;
        std::optional<int> scrollback;
        QString family;
        double points;
        int lines;
    };
    // Each setting falls back on its own. The last case keeps its valid family while the size -4
    // becomes 13 points and the scrollback -5 becomes 1000 lines; zero counts as unset just like a
    // negative value, but a scrollback of 1 is accepted.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, systemMonospaceFamily(), 13, 1000},
        {installed, 15.5, 1, installed, 15.5, 1},
        {QStringLiteral("No Such Font Family"), 11, 20000, systemMonospaceFamily(), 11, 20000},
        {QString(), 0, 0, systemMonospaceFamily(), 13, 1000},
        {installed, -4, -5, installed, 13, 1000},
    };
    for (const Case& c : cases) {
        // A settings file for each case, so that a value left unset is really absent and not the
        // one stored by the case before.
        fixtures::TempDir own{"orrindel-terminal-case-"};
        auto stored = std::make_shared<Preferences>(QString::fromStdString((own / "settings.ini").string()));
        if (c.name) stored->setTerminalFontName(*c.name);
        if (c.size) stored->setTerminalFontSize(*c.size);
        if (c.scrollback) stored->setTerminalScrollback(*c.scrollback);
        TerminalController controller(stored, theme, notifications);
        const QFont font = controller.terminalView()->terminalFont();
        EXPECT_EQ(font.family(), c.family) << c.name.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points) << c.size.value_or(-99);
        EXPECT_EQ(controller.terminalView()->scrollbackLines(), c.lines) << c.scrollback.value_or(-99);
    }
}

TEST_F(TerminalControllerTest, SettingsNoticesRecolourAndRefontEveryOpenView) {
    auto first = makeController();
    auto second = makeController();
    for (auto* controller : {first.get(), second.get()}) {
        test::feed(*controller->terminalView(), "\x1b[31mR\x1b[0mD\r\n");
        for (int i = 0; i < 40; ++i) test::feed(*controller->terminalView(), "filler\r\n");
    }

    theme.setCurrent(ThemeID::daylight);
    const Palette& daylight = palette(ThemeID::daylight);
    for (auto* controller : {first.get(), second.get()}) {
        const TerminalView& view = *controller->terminalView();
        EXPECT_EQ(view.backgroundColor(), colorFromHex(daylight.termBackground));
        EXPECT_EQ(view.foregroundColor(), colorFromHex(daylight.termForeground));
        EXPECT_EQ(view.caretColor(), colorFromHex(daylight.termCaret));
        QColor selection = colorFromHex(daylight.termSelection);
        selection.setAlphaF(0.7f);
        EXPECT_EQ(view.selectionColor(), selection);
        // Lines already in the scrollback are recoloured too.
        EXPECT_EQ(view.scrollbackCell(0, 0).foreground, colorFromHex(daylight.ansi[1]));
        EXPECT_EQ(view.scrollbackCell(0, 1).foreground, colorFromHex(daylight.termForeground));
    }

    // Both values are stored before the notice goes out, so a controller that reads them on the
    // notice finds both.
    preferences->setTerminalFontSize(19);
    preferences->setTerminalScrollback(5);
    emit notifications.terminalPrefsChanged();
    for (auto* controller : {first.get(), second.get()}) {
        EXPECT_DOUBLE_EQ(controller->terminalView()->terminalFont().pointSizeF(), 19);
        EXPECT_EQ(controller->terminalView()->scrollbackLines(), 5);
        // No output has been fed since the change, so the new limit must have applied to the lines
        // already kept.
        EXPECT_EQ(controller->terminalView()->scrollbackCount(), 5);
        EXPECT_EQ(controller->terminalView()->backgroundColor(), colorFromHex(daylight.termBackground));
    }
}

TEST_F(TerminalControllerTest, InputAndSizesReachOnlyAnAttachedConnectionAndOnlyWhenReal) {
    auto controller = makeController();
    PersistentTerminalView* view = controller->terminalView();
    // Neither these keys nor the size after them are saved up for a later connection: the records
    // checked below hold no trace of them.
    QTest::keyClicks(view, "early");
    controller->sizeChanged(100, 30);  // nowhere to go yet

    attach(*controller, AsyncStream<Bytes>::create());
    QTest::keyClicks(view, "ls");
    // Bytes sent directly take the same input callback as typed keys, so both end up in one
    // sequence.
    controller->send(bytesOf("\x1b[0n"));
    EXPECT_EQ(typed, "ls\x1b[0n");

    // One dimension of zero or less is enough to drop the whole size; only 100 by 31 gets through.
    controller->sizeChanged(0, 30);
    controller->sizeChanged(100, 0);
    controller->sizeChanged(-3, 5);
    controller->sizeChanged(100, 31);
    EXPECT_EQ(resizes, (std::vector<std::pair<int, int>>{{100, 31}}));
}

TEST_F(TerminalControllerTest, AttachTellsTheConnectionTheGridOnlyWhenItIsNot80By24) {
    struct Case {
        bool laidOut;
        int columns;
        int rows;
        std::vector<std::pair<int, int>> told;
    };
    // A difference in one dimension is enough: 80 by 25 is reported although its width is the
    // usual one. The last case never uses its columns and rows, since its view is not laid out.
    const Case cases[] = {
        {true, 80, 24, {}},
        {true, 132, 43, {{132, 43}}},
        {true, 80, 25, {{80, 25}}},
        {false, 100, 30, {}},  // never shown: the grid is not known yet
    };
    for (const Case& c : cases) {
        // The record belongs to the fixture and would still hold the sizes from the case before.
        resizes.clear();
        auto controller = makeController();
        // Laid out before there is a connection, so a size that is reported comes from attaching.
        if (c.laidOut) layOut(*controller, c.columns, c.rows);
        attach(*controller, AsyncStream<Bytes>::create());
        EXPECT_EQ(resizes, c.told) << c.columns << "x" << c.rows;
    }
}

TEST_F(TerminalControllerTest, ThePumpFeedsEveryBlockInOrderAndTheEndKeepsTheContent) {
    auto controller = makeController();
    layOut(*controller, 80, 24);
    // Created before attach so that it sees both changes: connected on attach, and disconnected
    // when the stream ends.
    QSignalSpy changes(controller.get(), &TerminalController::connectedChanged);
    auto output = AsyncStream<Bytes>::create();
    // Queued before the pump runs: all of them, whole and in order.
    output->push(bytes("one "));
    output->push(bytes("\xe2\x82"));  // a character split over two blocks
    output->push(bytes("\xac two "));
    attach(*controller, output);
    EXPECT_TRUE(controller->connected());
    output->push(bytes("three"));
    const QString all = QString::fromUtf8("one € two three");
    ASSERT_TRUE(spinUntil([&] { return controller->terminalView()->rowText(0) == all; }))
        << controller->terminalView()->rowText(0).toStdString();

    output->finish();
    ASSERT_TRUE(spinUntil([&] { return !controller->connected(); }));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(controller->terminalView()->rowText(0), all);
    // A stream that ends by itself does not call the close callback; detach does.
    EXPECT_EQ(closes, 0);
}

TEST_F(TerminalControllerTest, OutputQueuedBehindABlockWhoseAnswerEndsTheConnectionIsNotShown) {
    auto controller = makeController();
    auto output = AsyncStream<Bytes>::create();
    // The view answers the cursor-position query at once; the connection
    // ends on that answer while more output already waits in the queue.
    output->push(bytes("before\x1b[6n"));
    output->push(bytes(" after"));
    // Attached without the helper because the input callback has to detach from within the view's
    // answer, while the controller is still handling the first block.
    controller->attach(
        output, [&](Bytes) { controller->detach(); }, [](int, int) {}, [this] { ++closes; });
    ASSERT_TRUE(spinUntil([&] { return !controller->connected(); }));
    // Gives a pump that wrongly carried on the time to show the second block.
    test::settle();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(controller->terminalView()->rowText(0), QStringLiteral("before"));
}

TEST_F(TerminalControllerTest, DetachAndASecondAttachStopTheEarlierPump) {
    auto controller = makeController();
    auto first = AsyncStream<Bytes>::create();
    attach(*controller, first);
    first->push(bytes("first "));
    // The row text comes without its trailing blank, so "first " reads as "first". The space is
    // still on the screen and separates the two words below.
    ASSERT_TRUE(spinUntil([&] { return controller->terminalView()->rowText(0) == QStringLiteral("first"); }));

    // A reconnect before the old stream ended: only the new one is shown,
    // and the old one's end does not mark the new connection closed.
    auto second = AsyncStream<Bytes>::create();
    attach(*controller, second);
    first->push(bytes("stale"));
    first->finish();
    second->push(bytes("second"));
    ASSERT_TRUE(spinUntil([&] { return controller->terminalView()->rowText(0) == QStringLiteral("first second"); }));
    test::settle();
    EXPECT_TRUE(controller->connected());

    controller->detach();
    // The single close comes from detach: replacing the first stream by a second attach did not
    // call the callback.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(controller->connected());
    second->push(bytes(" late"));
    test::settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->terminalView()->rowText(0), QStringLiteral("first second"));

    // A controller gone while its pump waits: the stream's end finds nothing.
    auto third = AsyncStream<Bytes>::create();
    attach(*controller, third);
    // Lets the pump reach its wait on the empty stream before the controller is destroyed.
    test::settle();
    // Nothing can be compared after this. The test passes if the push and the end of the stream
    // run through without touching the destroyed controller.
    controller.reset();
    third->push(bytes("after"));
    third->finish();
    test::settle();
}

TEST_F(TerminalControllerTest, TypingIntoALocalShellShowsItsAnswer) {
    ::setenv("SHELL", "/bin/sh", 1);
    // Declared before the controller and the shell, so it is destroyed after them.
    EventLoopGroup group(2);
    auto controller = makeController();
    layOut(*controller, 100, 30);
    // Starts at 80 by 24 on purpose, while the view is 100 by 30: the shell can only know the
    // larger grid if attach passes it on.
    auto shell = LocalShell::start(std::nullopt, 80, 24, group);
    controller->attach(
        shell->output(), [shell](Bytes input) { shell->write(input); },
        [shell](int columns, int rows) { shell->resize(columns, rows); }, [shell] { shell->stop(); });
    PersistentTerminalView* view = controller->terminalView();
    // Waits for the prompt, which shows that the shell is running, before any key is typed.
    ASSERT_TRUE(spinUntil([&] { return !view->rowText(0).isEmpty(); })) << "no prompt";

    QTest::keyClicks(view, "stty size; echo hello");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return test::screenHasRow(*view, QStringLiteral("hello")); }))
        << view->rowText(0).toStdString() << "|" << view->rowText(1).toStdString();
    // stty prints rows before columns, hence 30 100. Its output comes before the echo, so it is
    // already there once hello is seen.
    EXPECT_TRUE(test::screenHasRow(*view, QStringLiteral("30 100"))) << "attach told the shell the grid";

    // Detaching calls the close callback, which stops the shell. The test then watches the stream
    // itself for its end, and the text already shown must stay.
    controller->detach();
    ASSERT_TRUE(spinUntil([&] { return shell->output()->finished(); }));
    EXPECT_TRUE(test::screenHasRow(*view, QStringLiteral("hello")));
}

}  // namespace
}  // namespace orrindel
