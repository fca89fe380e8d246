/*
 * Runs a local shell behind a terminal view, types a fixed list of commands into it and saves
 * pictures of what the view draws, one set per theme. Keystrokes enter at the view, the controller
 * passes them to the shell, and the shell's output comes back to the view's rows, where the waits
 * look for it. The screen is filled once; the loop over themes then recolours the same content and
 * grabs it again, together with the context menu.
 */
#include "AppTestSupport.hpp"
#include "ScreenshotSupport.hpp"
#include "TerminalTestSupport.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/platform/Preferences.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/ui/ThemeManager.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/localshell/LocalShell.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <QDir>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orrindel {
namespace {

using test::screenshotPath;
using test::singleColour;

// Commands whose output shows what a terminal must draw: colours of ls, the
// 256-colour table, a true-colour ramp, text attributes and wide characters.
const char* const commands[] = {
    "ls --color=always -F /usr /usr/lib | head -9",
    "awk 'BEGIN{for(i=0;i<256;i++){printf \"\\033[48;5;%dm  \", i; if(i%32==31) printf \"\\033[0m\\n\"}}'",
    "awk 'BEGIN{for(i=0;i<96;i++) printf \"\\033[48;2;%d;%d;%dm \", i*255/95, 255-i*255/95, 128; printf \"\\033[0m\\n\"}'",
    "printf '\\033[1mbold\\033[0m \\033[3mitalic\\033[0m \\033[4munder\\033[0m \\033[7mreverse\\033[0m "
    "\\033[9mstrike\\033[0m \\033[31mred \\033[32mgreen \\033[34mblue\\033[0m \\344\\270\\255\\346\\226\\207 \\316\\273\\n'",
    "printf '\\033[21mdouble\\033[0m \\033[4:3mcurly\\033[0m \\033[4;31mred under\\033[0m "
    "[\\033[8mconcealed\\033[0m] \\033[4m\\344\\270\\255\\346\\226\\207\\033[0m\\n'",
};

TEST(TerminalScreenshotTest, ALocalShellsColouredOutputInADarkAndALightTheme) {
    ::setenv("SHELL", "/bin/sh", 1);
    fixtures::TempDir temp{"orrindel-terminal-shot-"};
    auto preferences = std::make_shared<Preferences>(QString::fromStdString((temp / "settings.ini").string()));
    AppNotifications notifications;
    ThemeManager theme(preferences, notifications);
    // Outlives the controller, whose callbacks hold the shell.
    EventLoopGroup group(2);
    TerminalController controller(preferences, theme, notifications);
    PersistentTerminalView* view = controller.terminalView();
    view->resize(view->sizeForGrid(100, 30));
    view->show();

    auto shell = LocalShell::start(std::nullopt, 80, 24, group);
    controller.attach(
        shell->output(), [shell](Bytes input) { shell->write(input); },
        [shell](int columns, int rows) { shell->resize(columns, rows); }, [shell] { shell->stop(); });
    // Text in the first row means the shell has written something, so typing starts after it is
    // up.
    ASSERT_TRUE(test::spinUntil([&] { return !view->rowText(0).isEmpty(); }));
    // Each command once the one before has finished, so output and prompts
    // do not interleave with what is typed.
    int step = 0;
    for (const char* command : commands) {
        // The number makes the markers differ, from "step 1" to "step 5", so a row left by an
        // earlier command cannot end the wait for a later one.
        const QString marker = QStringLiteral("step %1").arg(++step);
        // The semicolon runs the echo even when the command before it fails.
        QTest::keyClicks(view, QString::fromUtf8(command) + QStringLiteral("; echo %1").arg(marker));
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(test::spinUntil([&] { return test::screenHasRow(*view, marker); })) << command;
    }
    view->setFocus();

    // Null at first, so the midnight picture passes the comparison below; the daylight picture is
    // then compared with the midnight one.
    QImage previous;
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        test::settle();
        const QImage image = view->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_NE(image, previous) << "the theme did not recolour the terminal";
        EXPECT_EQ(image.pixelColor(1, 1), colorFromHex(palette(id).termBackground));
        EXPECT_TRUE(image.save(screenshotPath(QStringLiteral("terminal"), id)));
        previous = image;

        // The context menu, opened from the keyboard, in the same theme.
        QImage menuImage;
        // Armed before the key press, because the picture is checked as soon as keyClick returns.
        // The menu has to run its own event loop inside that call; there the timer fires, grabs
        // the menu and closes it, which lets keyClick return.
        QTimer::singleShot(100, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menuImage = menu->grab().toImage();
                menu->close();
            }
        });
        QTest::keyClick(view, Qt::Key_Menu);
        ASSERT_FALSE(menuImage.isNull()) << "no context menu";
        EXPECT_TRUE(menuImage.save(screenshotPath(QStringLiteral("terminal-menu"), id)));
    }
    // Detached while the shell, the controller and the group are still alive.
    controller.detach();
}

}  // namespace
}  // namespace orrindel
