/*
 * Drives a terminal widget from both ends: escape sequences and text go in through feed, key,
 * mouse, wheel and resize events come in through Qt, and the tests compare the resulting cells,
 * scrollback, painted pixels and the bytes handed to the delegate. The fixtures fix the grid size
 * first, because the expected row numbers and scrollback counts are worked out from it. A view
 * keeps its modes, text and selection between steps, so tables of cases usually reset it or set
 * the mode again before each case. Where the view sits inside a window, it has to be taken out
 * again before that window is destroyed.
 */
#include "TerminalTestSupport.hpp"

#include <app/terminal/PersistentTerminalView.hpp>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>
#include <QApplication>
#include <QClipboard>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace orrindel {
namespace {

using test::feed;

// Since C++20 a u8 literal holds char8_t, which does not convert to std::string, so the bytes are
// reinterpreted; passing the length keeps any zero bytes.
std::string u8(std::u8string_view text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size()); }

std::u32string u32(std::u32string_view text) { return std::u32string(text); }

// A view laid out at 80 × 24 with its delegate recording.
class TerminalViewTest : public ::testing::Test {
protected:
    // Sizes the view through sizeForGrid, so the font's cell size does not matter. The grid is
    // asserted because the line numbers expected later hold only for 24 rows.
    void SetUp() override {
        view.setDelegate(&delegate);
        view.resize(view.sizeForGrid(80, 24));
        view.show();
        ASSERT_EQ(view.columns(), 80);
        ASSERT_EQ(view.rows(), 24);
    }

    // n numbered lines "line 0" … "line n-1", each ended by CR LF.
    void feedLines(int n) {
        // The last CR LF leaves the cursor on an empty row, so n lines need n + 1 rows. On 24 rows
        // 23 lines stay visible and n - 23 scroll off: 30 lines leave 7 in the scrollback.
        for (int i = 0; i < n; ++i) feed(view, "line " + std::to_string(i) + "\r\n");
    }

    // Declared before the view, so it is destroyed after it and the pointer given to the view
    // stays valid for the view's whole life.
    test::RecordingTerminalDelegate delegate;
    TerminalView view;
};

TEST_F(TerminalViewTest, ColoursComeFromTheInstalledPaletteXterm256AndTrueColour) {
    std::array<QColor, 16> ansi;
    // Each entry differs from the others and from the two defaults set below, so a wrong index
    // shows up as a wrong colour.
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
    // In the 256-colour cases, 196 is 16 + 36·5, the cube's pure red; 67 is 16 + 36·1 + 6·2 + 3,
    // giving the levels 5f, 87, af; 244 is the grey 8 + 10·(244 - 232) = 128. Indexes below 16
    // come from the installed palette, so 3 gives ansi[3]. Bold adds 8 to a basic colour: 31 gives
    // entry 1, 1;31 gives entry 9.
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
        // The line end puts case i on row i, which is how the loop finds its cell. The reset
        // before it keeps one case's attributes out of the next.
        feed(view, std::string(cases[i].sgr) + "X\x1b[0m\r\n");
        const TerminalCell cell = view.cell(i, 0);
        EXPECT_EQ(cell.text, U"X") << cases[i].sgr;
        EXPECT_EQ(cell.foreground, cases[i].foreground) << "case " << i;
        EXPECT_EQ(cell.background, cases[i].background) << "case " << i;
        EXPECT_EQ(cell.bold, cases[i].bold) << "case " << i;
    }

    // Cells already drawn take a new palette and new defaults.
    std::array<QColor, 16> other;
    // Only the palette and the default foreground change here. Row 0 used the default and row 1
    // used entry 1, so both must follow, while row 7 named its colour directly and must keep it.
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
    // Sequences count from 1 with the row first, QPoint counts from 0 with the column first:
    // ESC[1;3H puts the cursor at {2, 0}. K erases from the cursor on, leaving "ab"; 1K erases up
    // to and including the cursor, so three blanks precede "def". Erasing does not move the
    // cursor, which is why 2J still ends at {5, 2}.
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
        // The literal is split because a hex escape takes as many hex digits as follow, and c is
        // one: written together it would be the single value 0x1bc.
        feed(view, "\x1b" "c");  // reset
        feed(view, c.bytes);
        for (int row = 0; row < c.rows.size(); ++row) {
            // Row text comes without the blanks that fill the row up to column 80, so a short
            // literal can be compared with a whole row.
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
    // 60 lines overflow the 24 rows many times, so the alternate screen really scrolls. Its lines
    // must be dropped, not added to the scrollback.
    for (int i = 0; i < 60; ++i) feed(view, "full screen " + std::to_string(i) + "\r\n");
    EXPECT_EQ(view.scrollbackCount(), kept);

    feed(view, "\x1b[?1049l");
    EXPECT_EQ(view.rowText(0), firstOnScreen);
    EXPECT_EQ(view.scrollbackCount(), kept);
    EXPECT_EQ(view.scrollbackText(0), QStringLiteral("line 0"));
    EXPECT_EQ(view.scrollbackText(kept - 1), QStringLiteral("line 6"));
}

TEST_F(TerminalViewTest, WideCharactersTakeTwoCellsAndLongLinesWrap) {
    // Each wide character fills its own cell and a zero-width one after it: 日 takes columns 0 and
    // 1, 本 takes 2 and 3, x lands in 4 and the cursor rests at 5.
    feed(view, u8(u8"日本x"));
    EXPECT_EQ(view.cell(0, 0).text, u32(U"日"));
    EXPECT_EQ(view.cell(0, 0).width, 2);
    EXPECT_EQ(view.cell(0, 1).width, 0);
    EXPECT_EQ(view.cell(0, 2).text, u32(U"本"));
    EXPECT_EQ(view.cell(0, 4).text, U"x");
    EXPECT_EQ(view.cursorPosition(), QPoint(5, 0));

    // 85 characters fill the 80 columns of row 1 and leave 5 for row 2.
    feed(view, "\r\n" + std::string(85, 'a'));
    EXPECT_EQ(view.rowText(1), QString(80, QLatin1Char('a')));
    EXPECT_EQ(view.rowText(2), QString(5, QLatin1Char('a')));

    // A wide character that no longer fits moves whole to the next row.
    feed(view, "\r\n" + std::string(79, 'b') + u8(u8"語"));
    // The 79 letters fill columns 0 to 78 of row 3. One column is left, too few for a width of 2,
    // so it stays empty.
    EXPECT_EQ(view.cell(3, 79).text, std::u32string());
    EXPECT_EQ(view.cell(4, 0).text, u32(U"語"));
}

TEST_F(TerminalViewTest, CharactersAndSequencesSplitAcrossBlocksArriveWhole) {
    // The text is 2 + 4 + 5 + 1 = 12 bytes, so the cuts run from 1 to 11 and neither half is ever
    // empty.
    const std::string text = u8(u8"é😀") + "\x1b[31mR";
    // Every split point, including inside the four-byte character and the
    // escape sequence.
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        feed(view, "\x1b" "c");
        feed(view, text.substr(0, cut));
        feed(view, text.substr(cut));
        EXPECT_EQ(view.cell(0, 0).text, u32(U"é")) << "cut at " << cut;
        EXPECT_EQ(view.cell(0, 1).text, u32(U"😀")) << "cut at " << cut;
        // é takes one column and the emoji two, which puts R in column 3. This fixture installs no
        // palette, so its red is the view's built-in entry 1.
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
        // A new view for each case, so that no lines from the case before count towards the limit.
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
    // The offset counts lines back from the live screen. Each new line must raise it by one to
    // keep the same text in view, so three lines turn 5 into 8.
    view.scrollBy(5);
    const QImage before = view.grab().toImage();
    feedLines(3);
    EXPECT_EQ(view.scrollOffset(), 8);
    // Comparing pictures, not just the offset, shows that what the reader sees has not moved
    // either.
    EXPECT_EQ(view.grab().toImage(), before);

    QTest::keyClick(&view, Qt::Key_A);  // typing returns to the live screen
    EXPECT_EQ(view.scrollOffset(), 0);
}

TEST_F(TerminalViewTest, SwitchingScreensReturnsToTheLiveScreenAndDropsTheSelection) {
    feedLines(40);
    view.scrollBy(5);
    // Presses, moves and releases are sent separately because the selection grows with the moves;
    // this one spans two rows.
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
    // Takes the pixel at the centre of a cell. The sampled cells are blank, so no glyph covers it,
    // and none of them is column 1 of row 0, where the cursor stands.
    const auto colourAt = [&](int row, int col) { return view.grab().toImage().pixelColor(view.cellRect(row, col).center()); };
    EXPECT_EQ(colourAt(0, 0), foreground);
    EXPECT_EQ(colourAt(0, 5), background);

    feed(view, "\x1b[?5h");
    EXPECT_EQ(colourAt(0, 0), background);
    EXPECT_EQ(colourAt(0, 5), foreground);
    EXPECT_EQ(colourAt(10, 40), foreground);
    // The cell's flag is the combined result: its own reverse attribute and the screen's cancel
    // out at column 0, while the plain cell at column 5 now counts as reversed.
    EXPECT_FALSE(view.cell(0, 0).reverse);
    EXPECT_TRUE(view.cell(0, 5).reverse);

    feed(view, "\x1b[?5l");
    EXPECT_EQ(colourAt(0, 5), background);
}

// A view inside a window, away from the window's corner, its pictures taken
// as the window paints it.
class TerminalViewPaintTest : public ::testing::Test {
protected:
    // The offset of 230, 90 matters: a decoration painted in the window's coordinates instead of
    // the view's would land outside the cells it belongs to.
    void SetUp() override {
        window.resize(1000, 600);
        view.setParent(&window);
        view.setGeometry(QRect(QPoint(230, 90), view.sizeForGrid(40, 6)));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Takes the view out of the window, so the window never has a member of the fixture among the
    // children it deletes.
    void TearDown() override { view.setParent(nullptr); }

    // The window after a reset and `bytes`, the cursor hidden.
    QImage picture(std::string_view bytes) {
        // The cursor is hidden after the reset, since a reset shows it again. It would otherwise
        // add a difference of its own: three blanks leave it in column 3, no text leaves it in
        // column 0.
        feed(view, "\x1b" "c\x1b[?25l");
        feed(view, bytes);
        return window.grab().toImage();
    }
    // A cell area of the view, in the window.
    QRect inWindow(const QRect& cells) const { return cells.translated(view.pos()); }

    QWidget window;
    TerminalView view;
};

// The bounding box of the pixels where two pictures of one size differ.
QRect differingArea(const QImage& a, const QImage& b) {
    // Starts as a null rectangle, and uniting with that yields the other one, so equal pictures
    // return an empty area. The loops use the size of the first picture for both, so the second
    // must not be smaller.
    QRect area;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

TEST_F(TerminalViewPaintTest, DecorationsArePaintedOnTheCellsTheyBelongTo) {
    struct Case {
        const char* decorated;
        const char* plain;
        int row;
        int col;
        int width;
    };
    // Row, column and width are cells counted from 0, so ESC[6;30H matches row 5, column 29, the
    // last row of this view. The two wide characters of the last case make its line four cells
    // long. Each plain text repeats the decorated one without its attributes, so only the
    // decoration can differ.
    const Case cases[] = {
        {"\x1b[4mUNDER\x1b[0m plain", "UNDER plain", 0, 0, 5},
        {"\r\n\x1b[9mSTRUCK\x1b[0m", "\r\nSTRUCK", 1, 0, 6},
        {"\r\n\r\nab\x1b[21mDOUBLE\x1b[0m", "\r\n\r\nabDOUBLE", 2, 2, 6},
        {"\x1b[6;30H\x1b[4:3mcurly\x1b[0m", "\x1b[6;30Hcurly", 5, 29, 5},
        {"\x1b[4;9m   \x1b[0m", "", 0, 0, 3},  // blanks take them too
        {"\x1b[4m\xe6\x97\xa5\xe6\x9c\xac\x1b[0m", "\xe6\x97\xa5\xe6\x9c\xac", 0, 0, 4},
    };
    for (const Case& c : cases) {
        // The first check fails if nothing was drawn, the second if even one pixel changed outside
        // the named cells.
        const QRect changed = differingArea(picture(c.decorated), picture(c.plain));
        EXPECT_FALSE(changed.isEmpty()) << c.decorated;
        EXPECT_TRUE(inWindow(view.cellRect(c.row, c.col, c.width)).contains(changed))
            << c.decorated << ": changed " << changed.x() << "," << changed.y() << " " << changed.width() << "x"
            << changed.height();
    }
}

TEST_F(TerminalViewPaintTest, ConcealedTextIsNotDrawnButCopied) {
    const QImage empty = picture("");
    // Underline and strikethrough are switched on while the text is concealed, so neither they nor
    // the letters may leave a mark.
    EXPECT_EQ(picture("\x1b[8msecret \x1b[4;9mand lined\x1b[0m"), empty);
    EXPECT_NE(picture("\x1b[8msecret\x1b[28m shown"), empty);

    // Its background shows, as for any blank.
    EXPECT_NE(picture("\x1b[8;41msecret\x1b[0m"), empty);

    // Called for its effect on the view; the picture itself is not needed.
    picture("\x1b[8msecret\x1b[0m");
    // Adding and then taking away the view's position gives the view's own coordinates, which the
    // mouse events expect.
    const QPoint from = inWindow(view.cellRect(0, 0)).center() - view.pos();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    // The cell under the pointer belongs to the selection, so columns 0 to 5 give all six letters.
    QTest::mouseMove(&view, view.cellRect(0, 5).center());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(0, 5).center());
    EXPECT_EQ(view.selectedText(), QStringLiteral("secret"));
    EXPECT_TRUE(view.cell(0, 0).concealed);
}

// The paint regions a widget receives.
class PaintRecorder final : public QObject {
public:
    std::vector<QRegion> regions;
    // Returns false so that the widget still receives the event and paints as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

TEST_F(TerminalViewTest, OutputRepaintsOnlyTheRowsItChanged) {
    // Row 11 counted from 1 is row 10 in the calls below. The cursor is moved before the recorder
    // is installed, because that move repaints rows as well.
    feed(view, "\x1b[11;1H");
    QTest::qWait(50);  // past the frame that painted the move
    PaintRecorder recorder;
    view.installEventFilter(&recorder);
    feed(view, "typed");
    // The repaint comes later through the event loop, so the test has to run it until a paint
    // event arrives.
    ASSERT_TRUE(test::spinUntil([&] { return !recorder.regions.empty(); }));
    view.removeEventFilter(&recorder);
    const QRegion painted = recorder.regions.front();
    // Six cells: the five letters in columns 0 to 4 and the cursor's new place in column 5.
    EXPECT_TRUE(painted.contains(view.cellRect(10, 0, 6)));
    EXPECT_FALSE(painted.intersects(view.cellRect(9, 0, 80)));
    // The rows directly above and below are the ones a region that is slightly too tall would
    // touch first.
    EXPECT_FALSE(painted.intersects(view.cellRect(11, 0, 80)));
}

// Keys, each pressed in a window that also holds application commands.
class TerminalKeysTest : public TerminalViewTest {
protected:
    // Builds on the base fixture, then moves the view into a window, where key events and
    // shortcuts compete as they do in an application. The order matters: changing the parent hides
    // a widget, and shortcuts and focus need an active window.
    void SetUp() override {
        TerminalViewTest::SetUp();
        view.hide();
        window.resize(800, 600);
        view.setParent(&window);
        view.resize(view.sizeForGrid(80, 24));
        newTab.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        // This command competes with the terminal for Ctrl+T. Its counter stays at 0 only if the
        // focused view claims the key before Qt triggers the shortcut.
        plainCtrlT.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
        window.addAction(&newTab);
        window.addAction(&plainCtrlT);
        QObject::connect(&newTab, &QAction::triggered, [this] { ++newTabs; });
        QObject::connect(&plainCtrlT, &QAction::triggered, [this] { ++plainCtrlTs; });
        window.show();
        // The view was hidden explicitly, so showing the window does not show it.
        view.show();
        QApplication::setActiveWindow(&window);
        view.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The window must not delete the fixture's view.
    void TearDown() override { view.setParent(nullptr); }

    // Clears the record first, so the result holds the bytes of this key press alone. An empty
    // string means that the view sent nothing, for example because a shortcut took the key.
    std::string press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        delegate.sent.clear();
        QTest::keyClick(&view, key, mods);
        return delegate.sent;
    }

    // Members of a derived class are destroyed before those of its base, so this window goes
    // before the view. A view still parented to it would be deleted here and then destroyed a
    // second time.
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
    // Ctrl with a letter keeps the low five bits: C is 0x43 and gives 0x03, M is 0x4d and gives
    // 0x0d, the same byte as Return. In ESC[1;5C the 5 is 1 plus 4 for Ctrl. Ctrl+Shift+T expects
    // no bytes because the window's command takes it.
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
    // The table presses Ctrl+Shift+T once, hence exactly one new tab.
    EXPECT_EQ(newTabs, 1) << "Ctrl+Shift keys belong to the application";
    EXPECT_TRUE(view.hasFocus()) << "Tab must not move the focus";

    // With no command bound to it, a Ctrl+Shift key still does not reach the program.
    EXPECT_EQ(press(Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier), "");

    // The program asks for application cursor keys.
    feed(view, "\x1b[?1h");
    // In this mode the cursor keys use ESC O in place of ESC [, until the program switches it off
    // again.
    EXPECT_EQ(press(Qt::Key_Up), "\x1bOA");
    EXPECT_EQ(press(Qt::Key_Left), "\x1bOD");
    feed(view, "\x1b[?1l");
    EXPECT_EQ(press(Qt::Key_Up), "\x1b[A");
}

TEST_F(TerminalKeysTest, CtrlKeysSendTheControlCharactersAnXtermSends) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::string bytes;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Built from a count, since a string made from the literal "\0" would be empty and would match
    // a key that sends nothing.
    const std::string nul(1, '\0');
    // Masking with 0x1f explains @ (0x40 to 0x00), the backquote (0x60 to 0x00), the brackets and
    // ~ (0x7e to 0x1e). The digits do not follow it: 2 gives NUL, 3 to 7 give 0x1b to 0x1f and 8
    // gives 0x7f. Nor does the slash, which gives 0x1f where the mask would give 0x0f. The symbols
    // typed with Shift must send their byte, although Ctrl+Shift with a letter sends nothing.
    const Case cases[] = {
        {Qt::Key_Space, ctrl, nul},
        {Qt::Key_2, ctrl, nul},
        {Qt::Key_At, ctrlShift, nul},
        {Qt::Key_QuoteLeft, ctrl, nul},
        {Qt::Key_A, ctrl, "\x01"},
        {Qt::Key_Z, ctrl, "\x1a"},
        {Qt::Key_BracketLeft, ctrl, "\x1b"},
        {Qt::Key_3, ctrl, "\x1b"},
        {Qt::Key_BraceLeft, ctrlShift, "\x1b"},
        {Qt::Key_Backslash, ctrl, "\x1c"},
        {Qt::Key_4, ctrl, "\x1c"},
        {Qt::Key_Bar, ctrlShift, "\x1c"},
        {Qt::Key_BracketRight, ctrl, "\x1d"},
        {Qt::Key_5, ctrl, "\x1d"},
        {Qt::Key_BraceRight, ctrlShift, "\x1d"},
        {Qt::Key_6, ctrl, "\x1e"},
        {Qt::Key_AsciiCircum, ctrlShift, "\x1e"},
        {Qt::Key_AsciiTilde, ctrlShift, "\x1e"},
        {Qt::Key_7, ctrl, "\x1f"},
        {Qt::Key_Slash, ctrl, "\x1f"},
        {Qt::Key_Underscore, ctrlShift, "\x1f"},
        {Qt::Key_8, ctrl, "\x7f"},
        // Keys Ctrl leaves as they are.
        {Qt::Key_1, ctrl, "1"},
        {Qt::Key_9, ctrl, "9"},
        {Qt::Key_Period, ctrl, "."},
        // Keys whose bytes do not change with Ctrl or Shift, except
        // Ctrl+Backspace.
        {Qt::Key_Return, ctrl, "\r"},
        {Qt::Key_Return, Qt::ShiftModifier, "\r"},
        {Qt::Key_Enter, ctrl | Qt::KeypadModifier, "\r"},
        {Qt::Key_Backspace, ctrl, "\x08"},
        {Qt::Key_Backspace, Qt::ShiftModifier, "\x7f"},
        {Qt::Key_Tab, ctrl, "\t"},
        {Qt::Key_Escape, ctrl, "\x1b"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "\x1b[Z"},
        // Alt puts ESC first.
        {Qt::Key_A, ctrl | Qt::AltModifier, "\x1b\x01"},
        {Qt::Key_Slash, ctrl | Qt::AltModifier, "\x1b\x1f"},
        {Qt::Key_Backspace, ctrl | Qt::AltModifier, "\x1b\x08"},
        {Qt::Key_1, ctrl | Qt::AltModifier, "\x1b" "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(press(c.key, c.mods), c.bytes) << QKeySequence(c.key | c.mods).toString().toStdString();
    }
    EXPECT_EQ(newTabs, 0);
}

TEST_F(TerminalKeysTest, PastesAreBracketedOnlyWhenTheProgramAsks) {
    struct Case {
        bool bracketed;
        QString text;
        std::string bytes;
    };
    // LF and CR LF each become one CR, the byte that Return sends. In the last case, taking out
    // the inner ESC[201~ joins the text around it into another ESC[201~, so removal has to go on
    // until none is left. Nothing remains then, and an empty paste sends no brackets either.
    const Case cases[] = {
        {false, QStringLiteral("ls\n"), "ls\r"},
        {false, QStringLiteral("a\r\nb"), "a\rb"},
        {true, QStringLiteral("ls\n"), "\x1b[200~ls\r\x1b[201~"},
        // The pasted text cannot close the bracket and run what follows.
        {true, QStringLiteral("x\x1b[201~rm -rf ~\n"), "\x1b[200~xrm -rf ~\r\x1b[201~"},
        {true, QStringLiteral("\x1b[20\x1b[201~1~"), ""},
    };
    for (const Case& c : cases) {
        // The view keeps the mode between cases, so it is set or cleared explicitly each time.
        feed(view, c.bracketed ? "\x1b[?2004h" : "\x1b[?2004l");
        QGuiApplication::clipboard()->setText(c.text);
        EXPECT_EQ(press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier), c.bytes) << c.text.toStdString();
        // Shift+Insert must paste the same clipboard text as Ctrl+Shift+V, with the same
        // treatment.
        EXPECT_EQ(press(Qt::Key_Insert, Qt::ShiftModifier), c.bytes) << c.text.toStdString();
    }
}

TEST_F(TerminalKeysTest, ADraggedSelectionIsCopiedAsText) {
    feed(view, "hello world   \r\nsecond line\r\nthird");
    const QPoint from = view.cellRect(0, 6).center();
    const QPoint to = view.cellRect(1, 5).center();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    // A stop on the first row before the drag goes on to the second, so the selection has to grow
    // from one row to two.
    QTest::mouseMove(&view, view.cellRect(0, 9).center());
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to);
    // Both end cells are included, and the blanks typed after "world" are dropped where the line
    // breaks.
    EXPECT_EQ(view.selectedText(), QStringLiteral("world\nsecond"));

    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier), "") << "copying sends nothing";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("world\nsecond"));

    // Dragged backwards, over a line that has scrolled off, it reads the same way.
    for (int i = 0; i < 30; ++i) feed(view, "\r\n");
    // The cursor was on row 2, so 30 line feeds scroll 9 lines off. Going back by the whole
    // scrollback puts "hello world" on row 0 again.
    view.scrollBy(view.scrollbackCount());
    const QPoint start = view.cellRect(2, 4).center();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(&view, view.cellRect(0, 2).center());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(0, 2).center());
    // The drag runs from the d of "third" back to column 2 of the first row, yet the text is in
    // reading order and includes both end cells.
    EXPECT_EQ(view.selectedText(), QStringLiteral("llo world\nsecond line\nthird"));

    // A click without a drag selects nothing.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(view.selectedText(), QString());
}

TEST_F(TerminalKeysTest, MouseReportsAreTheBytesXtermSendsInEachModeAndEncoding) {
    // A press on row 2, column 3, a drag to row 4, column 5 and the release
    // there (counted from 0; reports count from 1, and the default encoding
    // adds 32 to every number).
    struct Case {
        const char* modes;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        std::string press;
        std::string drag;
        std::string release;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // The bytes after ESC[M are button, column and row. The press is 0 + 32, a space, then 3 + 1 +
    // 32 = 36, $, and 2 + 1 + 32 = 35, #. A release is button 3, also #; a drag adds 32, so 0 + 32
    // + 32 = 64, @; Ctrl adds 16, so the middle button is 1 + 16 + 32 = 49, the digit 1. Mode 1006
    // writes plain numbers and ends a release with m, so it can keep the button: right with Ctrl
    // is 2 + 16 = 18.
    const Case cases[] = {
        {"\x1b[?1000h", Qt::LeftButton, none, "\x1b[M $#", "", "\x1b[M#&%"},
        {"\x1b[?1000h", Qt::RightButton, none, "\x1b[M\"$#", "", "\x1b[M#&%"},
        {"\x1b[?1000h", Qt::MiddleButton, Qt::ControlModifier, "\x1b[M1$#", "", "\x1b[M3&%"},
        {"\x1b[?1002h", Qt::LeftButton, none, "\x1b[M $#", "\x1b[M@&%", "\x1b[M#&%"},
        {"\x1b[?1003h", Qt::LeftButton, none, "\x1b[MC$#\x1b[M $#", "\x1b[M@&%", "\x1b[M#&%"},  // moved there first
        {"\x1b[?1002h\x1b[?1006h", Qt::LeftButton, none, "\x1b[<0;4;3M", "\x1b[<32;6;5M", "\x1b[<0;6;5m"},
        {"\x1b[?1000h\x1b[?1006h", Qt::RightButton, Qt::ControlModifier, "\x1b[<18;4;3M", "", "\x1b[<18;6;5m"},
        // Presses alone, without modifiers.
        {"\x1b[?9h", Qt::LeftButton, none, "\x1b[M $#", "", ""},
        {"\x1b[?9h", Qt::LeftButton, Qt::ControlModifier, "\x1b[M $#", "", ""},
        {"\x1b[?9h\x1b[?1006h", Qt::RightButton, none, "\x1b[<2;4;3M", "", ""},
        // The last mode asked for counts.
        {"\x1b[?9h\x1b[?1002h", Qt::LeftButton, none, "\x1b[M $#", "\x1b[M@&%", "\x1b[M#&%"},
    };
    const QPoint from = view.cellRect(2, 3).center();
    const QPoint to = view.cellRect(4, 5).center();
    for (const Case& c : cases) {
        // The reset switches off the mouse modes of the case before, which would otherwise still
        // be in force.
        feed(view, std::string("\x1b" "c") + c.modes);
        delegate.sent.clear();
        QTest::mousePress(&view, c.button, c.mods, from);
        EXPECT_EQ(delegate.sent, c.press) << testing::PrintToString(std::string(c.modes)) << " " << c.button;
        delegate.sent.clear();
        QTest::mouseMove(&view, to);
        EXPECT_EQ(delegate.sent, c.drag) << testing::PrintToString(std::string(c.modes)) << " " << c.button;
        delegate.sent.clear();
        QTest::mouseRelease(&view, c.button, c.mods, to);
        EXPECT_EQ(delegate.sent, c.release) << testing::PrintToString(std::string(c.modes)) << " " << c.button;
        // Holds for mode 9 too: its drags send nothing, yet they must not fall back to selecting
        // text.
        EXPECT_FALSE(view.hasSelection());
    }

    // Moves without a button in mode 1003, once a cell.
    feed(view, "\x1b" "c\x1b[?1003h");
    delegate.sent.clear();
    QTest::mouseMove(&view, from);
    // One pixel to the right is still the same cell, so this move adds no report.
    QTest::mouseMove(&view, from + QPoint(1, 0));
    QTest::mouseMove(&view, to);
    // A move without a button is 3 for no button, 32 for motion and 32 for the encoding, 67 in
    // all, the letter C.
    EXPECT_EQ(delegate.sent, "\x1b[MC$#\x1b[MC&%");

    // The wheel: buttons 4 and 5, one press a notch.
    const auto turn = [&](int delta, Qt::KeyboardModifiers mods) {
        delegate.sent.clear();
        QWheelEvent wheel(QPointF(from), QPointF(view.mapToGlobal(from)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        return delegate.sent;
    };
    // On the alternate screen, so the wheel is tested without any scrollback of its own to move
    // through.
    feed(view, "\x1b" "c\x1b[?1049h\x1b[?1000h");
    EXPECT_EQ(turn(120, Qt::NoModifier), "\x1b[M`$#");
    // Wheel up is 64 + 32 = 96, a backquote, and wheel down 65 + 32 = 97, the letter a. An angle
    // of -240 is two notches and so two reports.
    EXPECT_EQ(turn(-240, Qt::NoModifier), "\x1b[Ma$#\x1b[Ma$#");
    EXPECT_EQ(turn(120, Qt::ShiftModifier), "");
    feed(view, "\x1b[?1000l");
    EXPECT_EQ(turn(120, Qt::NoModifier), "");
}

TEST_F(TerminalKeysTest, ShiftSelectsWhileAProgramTakesTheMouse) {
    feed(view, "hello world\x1b[?1002h\x1b[?1006h");
    delegate.sent.clear();
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, view.cellRect(0, 6).center());
    // This move carries no modifier. The press with Shift has already decided that the whole drag
    // selects.
    QTest::mouseMove(&view, view.cellRect(0, 10).center());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier, view.cellRect(0, 10).center());
    EXPECT_EQ(delegate.sent, "");
    EXPECT_EQ(view.selectedText(), QStringLiteral("world"));

    // Without Shift the program has the drag, and the selection stays.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(0, 0).center());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(0, 0).center());
    // The record has not been cleared since the drag with Shift, so it also shows that nothing
    // from that drag arrived late.
    EXPECT_EQ(delegate.sent, "\x1b[<0;1;1M\x1b[<0;1;1m");
    EXPECT_EQ(view.selectedText(), QStringLiteral("world"));
}

TEST_F(TerminalKeysTest, AMouseSelectionBecomesThePrimarySelectionThatAMiddleClickPastes) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) GTEST_SKIP() << "the platform has no PRIMARY selection";
    feed(view, "hello world");
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(0, 6).center());
    QTest::mouseMove(&view, view.cellRect(0, 10).center());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, view.cellRect(0, 10).center());
    // The selection may reach the clipboard only after some turns of the event loop, so the test
    // waits for it.
    ASSERT_TRUE(test::spinUntil([&] { return clipboard->text(QClipboard::Selection) == QStringLiteral("world"); }));
    // A different text in the ordinary clipboard, so a middle click that read the wrong one would
    // be noticed.
    clipboard->setText(QStringLiteral("the clipboard"));

    const struct {
        const char* mode;
        std::string bytes;
    } cases[] = {{"\x1b[?2004l", "world"}, {"\x1b[?2004h", "\x1b[200~world\x1b[201~"}};
    for (const auto& c : cases) {
        feed(view, c.mode);
        delegate.sent.clear();
        // Clicks away from the selected word. The second round expects "world" again, so the first
        // click must leave the PRIMARY selection alone.
        QTest::mouseClick(&view, Qt::MiddleButton, Qt::NoModifier, view.cellRect(3, 3).center());
        EXPECT_EQ(delegate.sent, c.bytes);
    }
}

TEST_F(TerminalKeysTest, TheContextMenuOffersCopyPasteAndSelectAllWithTheirShortcuts) {
    feed(view, "first line\r\nsecond\r\n");
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));

    // What the menu `open` shows lists, and the action `pick` (by its text)
    // is chosen with the keyboard.
    struct Shown {
        QStringList actions;  // "text|shortcut|enabled"
    };
    // Opens a menu, records its entries and picks one. The timer is set before open runs, because
    // a menu with its own event loop would not return until it is closed; the timer then fires
    // inside that loop.
    const auto menuAfter = [&](const std::function<void()>& open, const QString& pick) {
        Shown shown;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no menu open the list stays empty, which is what a test expects when the
            // program has the mouse.
            if (menu == nullptr) return;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator()) continue;
                shown.actions << action->text() + QLatin1Char('|') + action->shortcut().toString() +
                                     (action->isEnabled() ? QStringLiteral("|on") : QStringLiteral("|off"));
            }
            for (QAction* action : menu->actions()) {
                if (action->text() == pick) menu->setActiveAction(action);
            }
            // Return triggers the entry made active above; Escape closes the menu without choosing
            // anything.
            QTest::keyClick(menu, pick.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        });
        open();
        // Must last longer than the timer's 100 ms: it runs the callback when open returns at
        // once, and the callback uses shown and pick by reference, so this function may not end
        // first.
        QTest::qWait(200);
        return shown;
    };
    const QPoint at = view.cellRect(5, 5).center();
    // As the platform does it: the press, the menu's event, the release.
    const auto rightClick = [&](Qt::KeyboardModifiers mods) {
        // The returned function runs later, inside menuAfter, so it takes the position and
        // modifiers by value.
        return [&view = view, at, mods] {
            QTest::mousePress(&view, Qt::RightButton, mods, at);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.mapToGlobal(at), mods);
            QApplication::sendEvent(&view, &event);
            QTest::mouseRelease(&view, Qt::RightButton, mods, at);
        };
    };

    Shown shown = menuAfter(rightClick(Qt::NoModifier), QStringLiteral("Select All"));
    // Copy is off because nothing is selected yet. Choosing Select All then gives the two written
    // lines, without the empty rows below them.
    EXPECT_EQ(shown.actions,
              (QStringList{QStringLiteral("Copy|Ctrl+Shift+C|off"), QStringLiteral("Paste|Ctrl+Shift+V|on"),
                           QStringLiteral("Select All|Ctrl+Shift+A|on")}));
    EXPECT_EQ(view.selectedText(), QStringLiteral("first line\nsecond"));
    EXPECT_TRUE(view.hasFocus());

    delegate.sent.clear();
    shown = menuAfter([&] { QTest::keyClick(&view, Qt::Key_Menu); }, QStringLiteral("Paste"));
    // Copy is now on, because Select All from the first menu left a selection.
    EXPECT_EQ(shown.actions.value(0), QStringLiteral("Copy|Ctrl+Shift+C|on"));
    EXPECT_EQ(delegate.sent, "pasted");

    // A program that takes the mouse gets the right button; Shift+right
    // click still opens the menu.
    feed(view, "\x1b[?1000h");
    delegate.sent.clear();
    shown = menuAfter(rightClick(Qt::NoModifier), QString());
    EXPECT_TRUE(shown.actions.isEmpty());
    // Cell 5, 5 gives 5 + 1 + 32 = 38, &, for both column and row; the right button is 2 + 32 =
    // 34, a double quote, and the release is # as before.
    EXPECT_EQ(delegate.sent, "\x1b[M\"&&\x1b[M#&&");
    shown = menuAfter(rightClick(Qt::ShiftModifier), QString());
    EXPECT_EQ(shown.actions.size(), 3);

    // Select All from its shortcut.
    view.clearSelection();
    press(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.selectedText(), QStringLiteral("first line\nsecond"));
}

TEST(TerminalViewHostileOutputTest, ArbitraryBytesLeaveTheGridAndScrollbackConsistent) {
    test::RecordingTerminalDelegate delegate;
    TerminalView view;
    view.setDelegate(&delegate);
    view.resize(view.sizeForGrid(80, 24));
    view.show();
    view.setScrollbackLines(50);

    // The fixed seed makes each run produce the same bytes and the same cuts, so a failure can be
    // repeated.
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

    // A failed ASSERT leaves only this lambda, not the test, so feeding goes on afterwards; the
    // text passed in tells which call failed.
    const auto checkConsistent = [&](const char* when) {
        ASSERT_EQ(view.columns(), 80) << when;
        ASSERT_EQ(view.rows(), 24) << when;
        const QPoint cursor = view.cursorPosition();
        // The column may be 80, one past the last cell, as after a character written in the last
        // column; the row must be a real one.
        ASSERT_TRUE(cursor.x() >= 0 && cursor.x() <= 80 && cursor.y() >= 0 && cursor.y() < 24) << when;
        ASSERT_LE(view.scrollbackCount(), 50) << when;
        for (int line = 0; line < view.scrollbackCount(); ++line) {
            for (int col = 0; col < 80; ++col) {
                const int width = view.scrollbackCell(line, col).width;
                // Width 0 is the second half of a wide character, 1 a normal cell and 2 the first
                // half of a wide one.
                ASSERT_TRUE(width >= 0 && width <= 2) << when;
            }
        }
        for (int row = 0; row < 24; ++row) {
            // The limit on code points keeps endless combining marks from piling up in a single
            // cell.
            for (int col = 0; col < 80; ++col) ASSERT_LE(view.cell(row, col).text.size(), 6u) << when;
        }
    };

    std::size_t at = 0;
    int pieces = 0;
    while (at < hostile.size()) {
        // Pieces of 1 to 4096 bytes cut the stream at arbitrary places, also inside sequences and
        // characters. The last piece is clipped to what is left, so the position ends exactly at
        // the size.
        const std::size_t length = std::min<std::size_t>(1 + random() % 4096, hostile.size() - at);
        test::feed(view, std::string_view(hostile).substr(at, length));
        at += length;
        // A check visits up to 50 + 24 rows of 80 cells, so it runs on every 64th piece instead of
        // each one.
        if (++pieces % 64 == 0) {
            checkConsistent("while feeding");
            // Paints at once instead of waiting for the event loop, so drawing also meets the
            // states in the middle of the stream.
            view.repaint();
        }
    }
    checkConsistent("at the end");
    EXPECT_FALSE(view.grab().isNull());

    // The parser recovers: end any string, cancel any sequence, reset.
    test::feed(view, "\x07\x1b\\\x18\x1b" "c" "still here");
    // The reset puts the cursor back at the top left, so the text has to start on row 0.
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
    // The steps run in order, each from the grid the last one left. The second is wider but lower
    // and is refused as a whole: the columns stay at 100 and do not grow to 120. The empty size
    // leaves the grid at 120 × 40.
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
    // Far smaller than the 120 × 40 reached before, so only a view that has a parent may take it.
    view.resize(view.sizeForGrid(60, 10));
    EXPECT_EQ(view.columns(), 60);
    EXPECT_EQ(view.rows(), 10);
    view.resize(QSize(0, 300));
    // The width of 0 is below one pixel, so the size is ignored and the 60 columns stay.
    EXPECT_EQ(view.columns(), 60);
    // The window was declared after the view and is destroyed first. It would delete its child,
    // and this view lives on the stack.
    view.setParent(nullptr);
}

}  // namespace
}  // namespace orrindel
