#include "TerminalTestSupport.hpp"

#include <app/terminal/PersistentTerminalView.hpp>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace orrindel {
namespace {

using test::feed;

std::string u8(std::u8string_view text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size()); }

std::u32string u32(std::u32string_view text) { return std::u32string(text); }

// A view laid out at 80 × 24 with its delegate recording.
class TerminalViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.setDelegate(&delegate);
        view.resize(view.sizeForGrid(80, 24));
        view.show();
        ASSERT_EQ(view.columns(), 80);
        ASSERT_EQ(view.rows(), 24);
    }

    // n numbered lines "line 0" … "line n-1", each ended by CR LF.
    void feedLines(int n) {
        for (int i = 0; i < n; ++i) feed(view, "line " + std::to_string(i) + "\r\n");
    }

    test::RecordingTerminalDelegate delegate;
    TerminalView view;
};

TEST_F(TerminalViewTest, ColoursComeFromTheInstalledPaletteXterm256AndTrueColour) {
    std::array<QColor, 16> ansi;
    for (int i = 0; i < 16; ++i) ansi[i] = QColor(i, 100 + i, 200);
    view.installColors(ansi);
    view.setForegroundColor(QColor(0xaa, 0xbb, 0xcc));
    view.setBackgroundColor(QColor(0x11, 0x22, 0x33));

    struct Case {
        const char* sgr;
        QColor foreground;
        QColor background;
        bool bold;
    };
    const Case cases[] = {
        {"", QColor(0xaa, 0xbb, 0xcc), QColor(0x11, 0x22, 0x33), false},
        {"\x1b[31m", ansi[1], QColor(0x11, 0x22, 0x33), false},
        {"\x1b[94;42m", ansi[12], ansi[2], false},
        {"\x1b[1;31m", ansi[9], QColor(0x11, 0x22, 0x33), true},  // bold brightens 0–7
        {"\x1b[38;5;196m", QColor(255, 0, 0), QColor(0x11, 0x22, 0x33), false},
        {"\x1b[38;5;67;48;5;244m", QColor(0x5f, 0x87, 0xaf), QColor(0x80, 0x80, 0x80), false},
        {"\x1b[38;5;3m", ansi[3], QColor(0x11, 0x22, 0x33), false},
        {"\x1b[38;2;1;2;3;48;2;250;128;7m", QColor(1, 2, 3), QColor(250, 128, 7), false},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        feed(view, std::string(cases[i].sgr) + "X\x1b[0m\r\n");
        const TerminalCell cell = view.cell(i, 0);
        EXPECT_EQ(cell.text, U"X") << cases[i].sgr;
        EXPECT_EQ(cell.foreground, cases[i].foreground) << "case " << i;
        EXPECT_EQ(cell.background, cases[i].background) << "case " << i;
        EXPECT_EQ(cell.bold, cases[i].bold) << "case " << i;
    }

    // Cells already drawn take a new palette and new defaults.
    std::array<QColor, 16> other;
    for (int i = 0; i < 16; ++i) other[i] = QColor(255 - i, 0, 50);
    view.installColors(other);
    view.setForegroundColor(QColor(1, 1, 1));
    EXPECT_EQ(view.cell(0, 0).foreground, QColor(1, 1, 1));
    EXPECT_EQ(view.cell(1, 0).foreground, other[1]);
    EXPECT_EQ(view.cell(7, 0).foreground, QColor(1, 2, 3));
}

TEST_F(TerminalViewTest, CursorMovesAndErasesChangeTheCellsTheyName) {
    struct Case {
        const char* bytes;
        QStringList rows;  // the first rows after the bytes
        QPoint cursor;
    };
    const Case cases[] = {
        {"abcdef", {"abcdef"}, {6, 0}},
        {"abcdef\x1b[1;3H\x1b[K", {"ab"}, {2, 0}},
        {"abcdef\x1b[1;3H\x1b[1K", {"   def"}, {2, 0}},
        {"one\r\ntwo\x1b[A\x1b[2K", {"", "two"}, {3, 0}},
        {"abc\x1b[3;5HX", {"abc", "", "    X"}, {5, 2}},
        {"abcdef\x1b[1;2H\x1b[2P", {"adef"}, {1, 0}},
        {"abcdef\x1b[1;2H\x1b[2@", {"a  bcdef"}, {1, 0}},
        {"one\r\ntwo\r\nthree\x1b[2J", {"", "", ""}, {5, 2}},
        {"\x1b[10;10Hx\x1b[H", {""}, {0, 0}},
    };
    for (const Case& c : cases) {
        feed(view, "\x1b" "c");  // reset
        feed(view, c.bytes);
        for (int row = 0; row < c.rows.size(); ++row) {
            EXPECT_EQ(view.rowText(row), c.rows[row]) << c.bytes << " row " << row;
        }
        EXPECT_EQ(view.cursorPosition(), c.cursor) << c.bytes;
    }
}

TEST_F(TerminalViewTest, TheAlternateScreenComesAndGoesWithoutTouchingTheScrollback) {
    feedLines(30);
    const int kept = view.scrollbackCount();
    ASSERT_EQ(kept, 7);
    const QString firstOnScreen = view.rowText(0);

    feed(view, "\x1b[?1049h");
    EXPECT_EQ(view.rowText(0), QString());
    for (int i = 0; i < 60; ++i) feed(view, "full screen " + std::to_string(i) + "\r\n");
    EXPECT_EQ(view.scrollbackCount(), kept);

    feed(view, "\x1b[?1049l");
    EXPECT_EQ(view.rowText(0), firstOnScreen);
    EXPECT_EQ(view.scrollbackCount(), kept);
    EXPECT_EQ(view.scrollbackText(0), QStringLiteral("line 0"));
    EXPECT_EQ(view.scrollbackText(kept - 1), QStringLiteral("line 6"));
}

TEST_F(TerminalViewTest, WideCharactersTakeTwoCellsAndLongLinesWrap) {
    feed(view, u8(u8"日本x"));
    EXPECT_EQ(view.cell(0, 0).text, u32(U"日"));
    EXPECT_EQ(view.cell(0, 0).width, 2);
    EXPECT_EQ(view.cell(0, 1).width, 0);
    EXPECT_EQ(view.cell(0, 2).text, u32(U"本"));
    EXPECT_EQ(view.cell(0, 4).text, U"x");
    EXPECT_EQ(view.cursorPosition(), QPoint(5, 0));

    feed(view, "\r\n" + std::string(85, 'a'));
    EXPECT_EQ(view.rowText(1), QString(80, QLatin1Char('a')));
    EXPECT_EQ(view.rowText(2), QString(5, QLatin1Char('a')));

    // A wide character that no longer fits moves whole to the next row.
    feed(view, "\r\n" + std::string(79, 'b') + u8(u8"語"));
    EXPECT_EQ(view.cell(3, 79).text, std::u32string());
    EXPECT_EQ(view.cell(4, 0).text, u32(U"語"));
}

TEST_F(TerminalViewTest, CharactersAndSequencesSplitAcrossBlocksArriveWhole) {
    const std::string text = u8(u8"é😀") + "\x1b[31mR";
    // Every split point, including inside the four-byte character and the
    // escape sequence.
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        feed(view, "\x1b" "c");
        feed(view, text.substr(0, cut));
        feed(view, text.substr(cut));
        EXPECT_EQ(view.cell(0, 0).text, u32(U"é")) << "cut at " << cut;
        EXPECT_EQ(view.cell(0, 1).text, u32(U"😀")) << "cut at " << cut;
        EXPECT_EQ(view.cell(0, 3).text, U"R") << "cut at " << cut;
        EXPECT_EQ(view.cell(0, 3).foreground, QColor(0xcd, 0, 0)) << "cut at " << cut;
    }
}

TEST_F(TerminalViewTest, TheScrollbackKeepsTheNewestLinesUpToItsLength) {
    struct Case {
        int lines;
        int fed;
    };
    for (const Case c : {Case{1, 40}, Case{1000, 1100}, Case{1000, 500}}) {
        TerminalView fresh;
        fresh.resize(fresh.sizeForGrid(80, 24));
        fresh.show();
        fresh.setScrollbackLines(c.lines);
        for (int i = 0; i < c.fed; ++i) feed(fresh, "line " + std::to_string(i) + "\r\n");
        // 23 lines stay on screen above the cursor's empty row.
        const int scrolledOff = c.fed - 23;
        const int kept = std::min(c.lines, scrolledOff);
        ASSERT_EQ(fresh.scrollbackCount(), kept) << c.lines;
        EXPECT_EQ(fresh.scrollbackText(kept - 1), QStringLiteral("line %1").arg(scrolledOff - 1));
        EXPECT_EQ(fresh.scrollbackText(0), QStringLiteral("line %1").arg(scrolledOff - kept));
    }

    // Shortening keeps the newest lines; growing the screen takes lines back.
    feedLines(100);
    view.setScrollbackLines(10);
    EXPECT_EQ(view.scrollbackCount(), 10);
    EXPECT_EQ(view.scrollbackText(0), QStringLiteral("line 67"));
    view.resize(view.sizeForGrid(80, 30));
    EXPECT_EQ(view.rows(), 30);
    EXPECT_EQ(view.scrollbackCount(), 4);
    EXPECT_EQ(view.rowText(0), QStringLiteral("line 71"));
}

TEST_F(TerminalViewTest, ReadingBackThroughTheScrollbackStaysOnTheSameLinesWhileOutputArrives) {
    feedLines(50);
    view.scrollBy(5);
    const QImage before = view.grab().toImage();
    feedLines(3);
    EXPECT_EQ(view.scrollOffset(), 8);
    EXPECT_EQ(view.grab().toImage(), before);

    QTest::keyClick(&view, Qt::Key_A);  // typing returns to the live screen
    EXPECT_EQ(view.scrollOffset(), 0);
}

TEST_F(TerminalViewTest, SwitchingScreensReturnsToTheLiveScreenAndDropsTheSelection) {
    feedLines(40);
    view.scrollBy(5);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(0, 0).center());
    QTest::mouseMove(&view, view.cellRect(1, 3).center());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(1, 3).center());
    ASSERT_TRUE(view.hasSelection());

    // In and out within one block: the switch is still noticed.
    feed(view, "\x1b[?1049hvi\x1b[?1049l");
    EXPECT_EQ(view.scrollOffset(), 0);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(view.scrollbackCount(), 17);
}

TEST_F(TerminalViewTest, ReverseVideoTurnsTheWholeScreenOver) {
    const QColor foreground(0xc8, 0xc8, 0xc8);
    const QColor background(0x0a, 0x0a, 0x0a);
    view.setForegroundColor(foreground);
    view.setBackgroundColor(background);
    feed(view, "\x1b[7m \x1b[0m");  // a reversed blank at the first cell
    const auto colourAt = [&](int row, int col) { return view.grab().toImage().pixelColor(view.cellRect(row, col).center()); };
    EXPECT_EQ(colourAt(0, 0), foreground);
    EXPECT_EQ(colourAt(0, 5), background);

    feed(view, "\x1b[?5h");
    EXPECT_EQ(colourAt(0, 0), background);
    EXPECT_EQ(colourAt(0, 5), foreground);
    EXPECT_EQ(colourAt(10, 40), foreground);
    EXPECT_FALSE(view.cell(0, 0).reverse);
    EXPECT_TRUE(view.cell(0, 5).reverse);

    feed(view, "\x1b[?5l");
    EXPECT_EQ(colourAt(0, 5), background);
}

// The paint regions a widget receives.
class PaintRecorder final : public QObject {
public:
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

TEST_F(TerminalViewTest, OutputRepaintsOnlyTheRowsItChanged) {
    feed(view, "\x1b[11;1H");
    QTest::qWait(50);  // past the frame that painted the move
    PaintRecorder recorder;
    view.installEventFilter(&recorder);
    feed(view, "typed");
    ASSERT_TRUE(test::spinUntil([&] { return !recorder.regions.empty(); }));
    view.removeEventFilter(&recorder);
    const QRegion painted = recorder.regions.front();
    EXPECT_TRUE(painted.contains(view.cellRect(10, 0, 6)));
    EXPECT_FALSE(painted.intersects(view.cellRect(9, 0, 80)));
    EXPECT_FALSE(painted.intersects(view.cellRect(11, 0, 80)));
}

// Keys, each pressed in a window that also holds application commands.
class TerminalKeysTest : public TerminalViewTest {
protected:
    void SetUp() override {
        TerminalViewTest::SetUp();
        view.hide();
        window.resize(800, 600);
        view.setParent(&window);
        view.resize(view.sizeForGrid(80, 24));
        newTab.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        plainCtrlT.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
        window.addAction(&newTab);
        window.addAction(&plainCtrlT);
        QObject::connect(&newTab, &QAction::triggered, [this] { ++newTabs; });
        QObject::connect(&plainCtrlT, &QAction::triggered, [this] { ++plainCtrlTs; });
        window.show();
        view.show();
        QApplication::setActiveWindow(&window);
        view.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The window must not delete the fixture's view.
    void TearDown() override { view.setParent(nullptr); }

    std::string press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        delegate.sent.clear();
        QTest::keyClick(&view, key, mods);
        return delegate.sent;
    }

    QWidget window;
    QAction newTab;
    QAction plainCtrlT;
    int newTabs = 0;
    int plainCtrlTs = 0;
};

TEST_F(TerminalKeysTest, KeysBecomeTheBytesAnXtermSends) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::string bytes;
    };
    const Case cases[] = {
        {Qt::Key_C, Qt::ControlModifier, "\x03"},
        {Qt::Key_D, Qt::ControlModifier, "\x04"},
        {Qt::Key_W, Qt::ControlModifier, "\x17"},
        {Qt::Key_T, Qt::ControlModifier, "\x14"},
        {Qt::Key_L, Qt::ControlModifier, "\x0c"},
        {Qt::Key_E, Qt::ControlModifier, "\x05"},
        {Qt::Key_N, Qt::ControlModifier, "\x0e"},
        {Qt::Key_M, Qt::ControlModifier, "\r"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b"},
        {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, ""},
        {Qt::Key_A, Qt::NoModifier, "a"},
        {Qt::Key_B, Qt::AltModifier, "\x1b" "b"},
        {Qt::Key_Return, Qt::NoModifier, "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r"},
        {Qt::Key_Tab, Qt::NoModifier, "\t"},
        {Qt::Key_Backspace, Qt::NoModifier, "\x7f"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b"},
        {Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
        {Qt::Key_Left, Qt::NoModifier, "\x1b[D"},
        {Qt::Key_Right, Qt::ControlModifier, "\x1b[1;5C"},
        {Qt::Key_Home, Qt::NoModifier, "\x1b[H"},
        {Qt::Key_PageDown, Qt::NoModifier, "\x1b[6~"},
        {Qt::Key_Delete, Qt::NoModifier, "\x1b[3~"},
        {Qt::Key_F1, Qt::NoModifier, "\x1bOP"},
        {Qt::Key_F4, Qt::NoModifier, "\x1bOS"},
        {Qt::Key_F5, Qt::NoModifier, "\x1b[15~"},
        {Qt::Key_F12, Qt::NoModifier, "\x1b[24~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(press(c.key, c.mods), c.bytes) << QKeySequence(c.key | c.mods).toString().toStdString();
    }
    EXPECT_EQ(plainCtrlTs, 0) << "plain Ctrl keys belong to the terminal";
    EXPECT_EQ(newTabs, 1) << "Ctrl+Shift keys belong to the application";
    EXPECT_TRUE(view.hasFocus()) << "Tab must not move the focus";

    // With no command bound to it, a Ctrl+Shift key still does not reach the program.
    EXPECT_EQ(press(Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier), "");

    // The program asks for application cursor keys.
    feed(view, "\x1b[?1h");
    EXPECT_EQ(press(Qt::Key_Up), "\x1bOA");
    EXPECT_EQ(press(Qt::Key_Left), "\x1bOD");
    feed(view, "\x1b[?1l");
    EXPECT_EQ(press(Qt::Key_Up), "\x1b[A");
}

TEST_F(TerminalKeysTest, PastesAreBracketedOnlyWhenTheProgramAsks) {
    struct Case {
        bool bracketed;
        QString text;
        std::string bytes;
    };
    const Case cases[] = {
        {false, QStringLiteral("ls\n"), "ls\r"},
        {false, QStringLiteral("a\r\nb"), "a\rb"},
        {true, QStringLiteral("ls\n"), "\x1b[200~ls\r\x1b[201~"},
        // The pasted text cannot close the bracket and run what follows.
        {true, QStringLiteral("x\x1b[201~rm -rf ~\n"), "\x1b[200~xrm -rf ~\r\x1b[201~"},
        {true, QStringLiteral("\x1b[20\x1b[201~1~"), ""},
    };
    for (const Case& c : cases) {
        feed(view, c.bracketed ? "\x1b[?2004h" : "\x1b[?2004l");
        QGuiApplication::clipboard()->setText(c.text);
        EXPECT_EQ(press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier), c.bytes) << c.text.toStdString();
    }
}

TEST_F(TerminalKeysTest, ADraggedSelectionIsCopiedAsText) {
    feed(view, "hello world   \r\nsecond line\r\nthird");
    const QPoint from = view.cellRect(0, 6).center();
    const QPoint to = view.cellRect(1, 5).center();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&view, view.cellRect(0, 9).center());
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(view.selectedText(), QStringLiteral("world\nsecond"));

    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier), "") << "copying sends nothing";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("world\nsecond"));

    // Dragged backwards, over a line that has scrolled off, it reads the same way.
    for (int i = 0; i < 30; ++i) feed(view, "\r\n");
    view.scrollBy(view.scrollbackCount());
    const QPoint start = view.cellRect(2, 4).center();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(&view, view.cellRect(0, 2).center());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(0, 2).center());
    EXPECT_EQ(view.selectedText(), QStringLiteral("llo world\nsecond line\nthird"));

    // A click without a drag selects nothing.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(view.selectedText(), QString());
}

TEST(TerminalViewHostileOutputTest, ArbitraryBytesLeaveTheGridAndScrollbackConsistent) {
    test::RecordingTerminalDelegate delegate;
    TerminalView view;
    view.setDelegate(&delegate);
    view.resize(view.sizeForGrid(80, 24));
    view.show();
    view.setScrollbackLines(50);

    std::mt19937 random(20240);
    std::string hostile;
    for (int i = 0; i < 200000; ++i) hostile.push_back(static_cast<char>(random() & 0xff));
    // Escape-heavy noise reaches deeper into the parser than plain noise.
    const char* fragments[] = {"\x1b[", "\x1b]", "\x1bP", "\x1b[?", ";", "1049h", "\x9b", "\xc3", "\xf0\x9f",
                               "9999999999", "\x1b[38;2;", "\x1b[2J", "\r\n", "\xe6\x97"};
    for (int i = 0; i < 20000; ++i) hostile += fragments[random() % std::size(fragments)];
    hostile += "\x1b]0;an unterminated title";
    hostile += "\x1b[12;";
    hostile += std::string(1 << 20, 'w');  // a 1 MiB line

    const auto checkConsistent = [&](const char* when) {
        ASSERT_EQ(view.columns(), 80) << when;
        ASSERT_EQ(view.rows(), 24) << when;
        const QPoint cursor = view.cursorPosition();
        ASSERT_TRUE(cursor.x() >= 0 && cursor.x() <= 80 && cursor.y() >= 0 && cursor.y() < 24) << when;
        ASSERT_LE(view.scrollbackCount(), 50) << when;
        for (int line = 0; line < view.scrollbackCount(); ++line) {
            for (int col = 0; col < 80; ++col) {
                const int width = view.scrollbackCell(line, col).width;
                ASSERT_TRUE(width >= 0 && width <= 2) << when;
            }
        }
        for (int row = 0; row < 24; ++row) {
            for (int col = 0; col < 80; ++col) ASSERT_LE(view.cell(row, col).text.size(), 6u) << when;
        }
    };

    std::size_t at = 0;
    int pieces = 0;
    while (at < hostile.size()) {
        const std::size_t length = std::min<std::size_t>(1 + random() % 4096, hostile.size() - at);
        test::feed(view, std::string_view(hostile).substr(at, length));
        at += length;
        if (++pieces % 64 == 0) {
            checkConsistent("while feeding");
            view.repaint();
        }
    }
    checkConsistent("at the end");
    EXPECT_FALSE(view.grab().isNull());

    // The parser recovers: end any string, cancel any sequence, reset.
    test::feed(view, "\x07\x1b\\\x18\x1b" "c" "still here");
    EXPECT_EQ(view.rowText(0), QStringLiteral("still here"));
}

TEST(PersistentTerminalViewTest, WithoutAParentTheGridGrowsButNeverShrinks) {
    PersistentTerminalView view;
    view.resize(view.sizeForGrid(100, 30));
    view.show();
    ASSERT_EQ(view.columns(), 100);

    struct Step {
        QSize size;
        int columns;
        int rows;
    };
    const Step unparented[] = {
        {view.sizeForGrid(90, 30), 100, 30},   // narrower: refused
        {view.sizeForGrid(120, 20), 100, 30},  // lower: refused
        {view.sizeForGrid(120, 40), 120, 40},  // larger both ways: taken
        {QSize(0, 0), 120, 40},
    };
    for (const Step& step : unparented) {
        view.resize(step.size);
        EXPECT_EQ(view.columns(), step.columns) << step.size.width() << "x" << step.size.height();
        EXPECT_EQ(view.rows(), step.rows) << step.size.width() << "x" << step.size.height();
    }

    // Inside a window it follows every size of at least one pixel.
    QWidget window;
    window.resize(1400, 900);
    view.setParent(&window);
    window.show();
    view.show();
    view.resize(view.sizeForGrid(60, 10));
    EXPECT_EQ(view.columns(), 60);
    EXPECT_EQ(view.rows(), 10);
    view.resize(QSize(0, 300));
    EXPECT_EQ(view.columns(), 60);
    view.setParent(nullptr);
}

}  // namespace
}  // namespace orrindel
