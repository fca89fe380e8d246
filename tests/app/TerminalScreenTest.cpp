#include <app/terminal/TerminalScreen.hpp>

#include <gtest/gtest.h>

#include <memory>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {
namespace {

std::string u8(std::u8string_view text) { return std::string(reinterpret_cast<const char*>(text.data()), text.size()); }

// The text of a line: a space for a blank, nothing for the right half of a
// wide character, trailing blanks removed.
std::u32string textOf(const LineView& line, int columns) {
    const ScreenCell blank = ScreenCell::blank();
    std::u32string text;
    for (int col = 0; col < columns; ++col) {
        const ScreenCell& c = line.at(col, blank);
        if (c.isTail()) continue;
        text.push_back(c.ch == 0 ? U' ' : c.ch);
        if (const std::u32string* marks = line.marksOf(col)) text += *marks;
    }
    while (!text.empty() && text.back() == U' ') text.pop_back();
    return text;
}

// A small screen (6 × 10 unless told) over a scrollback of 100 lines.
struct Screen {
    explicit Screen(int rows = 6, int columns = 10) : screen(rows, columns, scrollback) {
        vterm_state_reset(screen.state(), 1);
        screen.setOutput([](const char* bytes, std::size_t length, void* user) {
            static_cast<std::string*>(user)->append(bytes, length);
        }, &sent);
    }
    void feed(std::string_view bytes) { screen.write(bytes.data(), bytes.size()); }
    std::u32string row(int r) const { return textOf(screen.line(r), screen.columns()); }
    std::vector<std::u32string> rows() const {
        std::vector<std::u32string> all;
        for (int r = 0; r < screen.rows(); ++r) all.push_back(row(r));
        return all;
    }
    std::vector<std::u32string> kept() const {
        std::vector<std::u32string> all;
        for (int i = 0; i < scrollback.count(); ++i) all.push_back(textOf(scrollback.line(i), screen.columns()));
        return all;
    }
    const ScreenCell& cell(int r, int c) const { return screen.cell(r, c); }

    TerminalScrollback scrollback{100};
    TerminalScreen screen;
    std::string sent;  // the terminal's answers
};

using Lines = std::vector<std::u32string>;

int backgroundIndex(const ScreenCell& cell) {
    return VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? -1 : -2;
}

TEST(TerminalScreenTest, ScrollRegionsAndLineInsertsMoveOnlyTheirRows) {
    struct Case {
        const char* bytes;
        Lines rows;
        Lines kept;  // what reached the scrollback
    };
    const Case cases[] = {
        // A line feed at the bottom of a region in the middle: only the
        // region moves, and nothing is kept.
        {"\x1b[2;4r\x1b[4;1H\n", {U"0", U"2", U"3", U"", U"4", U"5"}, {}},
        // A region from the top keeps the line it scrolls off.
        {"\x1b[1;3r\x1b[3;1H\n", {U"1", U"2", U"", U"3", U"4", U"5"}, {U"0"}},
        {"\x1b[2;1H\x1b[2L", {U"0", U"", U"", U"1", U"2", U"3"}, {}},
        {"\x1b[2;1H\x1b[2M", {U"0", U"3", U"4", U"5", U"", U""}, {}},
        {"\x1b[2;5r\x1b[3;1H\x1b[L", {U"0", U"1", U"", U"2", U"3", U"5"}, {}},
        {"\x1b[2;5r\x1b[3;1H\x1b[9M", {U"0", U"1", U"", U"", U"", U"5"}, {}},
        {"\x1b[2S", {U"2", U"3", U"4", U"5", U"", U""}, {U"0", U"1"}},
        {"\x1b[2;4r\x1b[2T", {U"0", U"", U"", U"1", U"4", U"5"}, {}},
        {"\x1b[H\x1bM", {U"", U"0", U"1", U"2", U"3", U"4"}, {}},
    };
    for (const Case& c : cases) {
        Screen s;
        s.feed("0\r\n1\r\n2\r\n3\r\n4\r\n5");
        s.feed(c.bytes);
        EXPECT_EQ(s.rows(), c.rows) << c.bytes;
        EXPECT_EQ(s.kept(), c.kept) << c.bytes;
    }

    // Inside side margins only the cells between them shift.
    Screen s;
    s.feed("abcdefghij\r\nklmnopqrst\x1b[?69h\x1b[3;6s\x1b[1;4H\x1b[2@\x1b[2;4H\x1b[P");
    EXPECT_EQ(s.row(0), U"abc  dghij");
    EXPECT_EQ(s.row(1), U"klmop qrst");
}

TEST(TerminalScreenTest, ErasedAndScrolledInCellsTakeTheCurrentBackgroundOnly) {
    Screen s;
    s.feed("\x1b[41;4;7mX\x1b[2J");  // red background, underline, reverse: only the red stays
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 10; ++c) {
            ASSERT_EQ(backgroundIndex(s.cell(r, c)), 1) << r << "," << c;
            ASSERT_EQ(s.cell(r, c).attrs, 0) << r << "," << c;
            ASSERT_EQ(s.cell(r, c).ch, 0u);
        }
    }
    s.feed("\x1b[0;44m\x1b[1;3H\x1b[K");  // erase to the end of the line in blue
    EXPECT_EQ(backgroundIndex(s.cell(0, 1)), 1);
    EXPECT_EQ(backgroundIndex(s.cell(0, 2)), 4);
    EXPECT_EQ(backgroundIndex(s.cell(0, 9)), 4);
    s.feed("\x1b[45m\x1b[3;2H\x1b[2X");  // erase two characters in magenta
    EXPECT_EQ(backgroundIndex(s.cell(2, 0)), 1);
    EXPECT_EQ(backgroundIndex(s.cell(2, 1)), 5);
    EXPECT_EQ(backgroundIndex(s.cell(2, 2)), 5);
    EXPECT_EQ(backgroundIndex(s.cell(2, 3)), 1);
    s.feed("\x1b[42m\x1b[6;1H\n");  // a line feed at the bottom brings in a green row
    for (int c = 0; c < 10; ++c) EXPECT_EQ(backgroundIndex(s.cell(5, c)), 2) << c;
    // The row that left the top kept its colours in the scrollback.
    ASSERT_EQ(s.scrollback.count(), 1);
    const LineView first = s.scrollback.line(0);
    ASSERT_EQ(first.cells.size(), 10u);
    EXPECT_EQ(backgroundIndex(first.cells[1]), 1);
    EXPECT_EQ(backgroundIndex(first.cells[2]), 4);
    // Lines of default blanks are kept without their trailing blanks.
    s.feed("\x1b[0m\x1b[2J\x1b[Hplain\x1b[6;1H\n");
    EXPECT_EQ(s.scrollback.line(1).cells.size(), 5u);
}

TEST(TerminalScreenTest, OverwritingOrMovingHalfAWideCharacterBlanksTheOtherHalf) {
    struct Case {
        std::string bytes;
        std::u32string row;
    };
    const std::string kanji = u8(u8"語");
    const Case cases[] = {
        {u8(u8"日本") + "\x1b[1;2Hx", U" x本"},            // over the right half
        {u8(u8"日本") + "\x1b[1;3Hx", U"日x"},             // over the left half
        {u8(u8"日本") + "\x1b[1;2H" + kanji, U" 語"},      // a wide one over two halves
        {u8(u8"日本") + "\x1b[1;2H\x1b[X", U"  本"},       // erasing a right half
        {u8(u8"日本") + "\x1b[1;3H\x1b[K", U"日"},         // erasing from a left half
        {"ab" + kanji + "\x1b[1;1H\x1b[@", U" ab語"},      // inserted before: moves whole
        {"\x1b[1;9H" + kanji + "\x1b[1;1H\x1b[@", U""},    // pushed past the edge: gone
        {kanji + "ab\x1b[1;1H\x1b[P", U" ab"},             // its left half deleted
        {"\x1b[1;10H" + kanji, U""},                        // no room at the margin: next row
    };
    for (const Case& c : cases) {
        Screen s;
        s.feed(c.bytes);
        EXPECT_EQ(s.row(0), c.row) << c.bytes;
        for (int col = 0; col < 10; ++col) {
            const ScreenCell& cell = s.cell(0, col);
            if (cell.isWide()) {
                EXPECT_TRUE(col + 1 < 10 && s.cell(0, col + 1).isTail()) << c.bytes << " col " << col;
            }
            if (cell.isTail()) {
                EXPECT_TRUE(col > 0 && s.cell(0, col - 1).isWide()) << c.bytes << " col " << col;
            }
        }
    }
    Screen s;
    s.feed("\x1b[1;10H" + kanji);
    EXPECT_EQ(s.row(1), U"語");
    EXPECT_EQ(s.screen.cursor().row, 1);
    EXPECT_EQ(s.screen.cursor().col, 2);
}

TEST(TerminalScreenTest, CombiningMarksStayWithTheirCharacter) {
    Screen s;
    s.feed("e");
    s.feed(u8(u8"\u0301x"));  // the mark arrives in the next block
    EXPECT_EQ(s.row(0), U"e\u0301x");
    EXPECT_EQ(s.cell(0, 0).width(), 1);
    EXPECT_EQ(s.cell(0, 1).ch, U'x');

    s.feed("\x1b[1;1H\x1b[2@");  // shifted right with its cell
    EXPECT_EQ(s.row(0), U"  e\u0301x");
    s.feed("\x1b[1;3Hy");  // overwritten: the mark goes
    EXPECT_EQ(s.row(0), U"  yx");
    s.feed("\x1b[1;1H" + u8(u8"a\u0308\u0323"));
    for (int i = 0; i < 6; ++i) s.feed("\r\n");
    ASSERT_EQ(s.scrollback.count(), 1);
    EXPECT_EQ(s.kept(), Lines{U"a\u0308\u0323 yx"});
}

TEST(TerminalScreenTest, ResizingMovesLinesBetweenTheScreenAndTheScrollback) {
    Screen s;
    s.feed("0\r\n1\r\n2\r\n3\r\n4\r\n5");
    s.screen.resize(4, 10);  // the cursor's line stays on screen
    EXPECT_EQ(s.rows(), (Lines{U"2", U"3", U"4", U"5"}));
    EXPECT_EQ(s.kept(), (Lines{U"0", U"1"}));
    EXPECT_EQ(s.screen.cursor().row, 3);
    s.screen.resize(7, 10);  // taller: the newest kept lines come back
    EXPECT_EQ(s.rows(), (Lines{U"0", U"1", U"2", U"3", U"4", U"5", U""}));
    EXPECT_TRUE(s.kept().empty());
    EXPECT_EQ(s.screen.cursor().row, 5);

    // Blank rows below the cursor are dropped before anything is pushed.
    Screen top;
    top.feed("a\r\nb\x1b[H");
    top.screen.resize(3, 10);
    EXPECT_EQ(top.rows(), (Lines{U"a", U"b", U""}));
    EXPECT_TRUE(top.kept().empty());

    // Narrower: cut, and a wide character the edge splits goes; wider: blank.
    Screen wide;
    wide.feed("abc" + u8(u8"語") + "z");
    wide.screen.resize(6, 4);
    EXPECT_EQ(wide.row(0), U"abc");
    EXPECT_FALSE(wide.cell(0, 3).isWide());
    wide.screen.resize(6, 12);
    EXPECT_EQ(wide.row(0), U"abc");
    EXPECT_TRUE(wide.cell(0, 11).isPlainBlank());
    wide.feed("\x1b[1;12HQ");
    EXPECT_EQ(wide.cell(0, 11).ch, U'Q');

    // The alternate screen's own lines never reach the scrollback.
    Screen alt;
    alt.feed("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6");
    ASSERT_EQ(alt.scrollback.count(), 1);
    alt.feed("\x1b[?1049h\x1b[HA\r\nB\r\nC\r\nD\r\nE\r\nF");
    alt.screen.resize(3, 10);
    EXPECT_EQ(alt.rows(), (Lines{U"A", U"B", U"C"}));
    EXPECT_EQ(alt.kept(), (Lines{U"0", U"1", U"2", U"3"}));
    alt.screen.resize(8, 10);
    EXPECT_TRUE(alt.kept().empty());
    alt.feed("\x1b[?1049l");
    EXPECT_EQ(alt.row(0), U"0");
}

TEST(TerminalScreenTest, ThePrimaryScreenIsResizedWhileTheAlternateScreenIsShown) {
    // The same lines and resizes at a prompt and inside a full-screen
    // program: back from the program, the shell finds the screen it would
    // have had at the prompt, its last lines and the command line included.
    const auto run = [](bool fullScreen, const std::vector<int>& heights) {
        auto s = std::make_unique<Screen>(12, 20);
        for (int i = 1; i <= 30; ++i) s->feed("before " + std::to_string(i) + "\r\n");
        s->feed("$ less");
        if (fullScreen) s->feed("\x1b[?1049h\x1b[Hpage one\r\npage two\x1b[7;3H");
        for (const int rows : heights) s->screen.resize(rows, 20);
        if (fullScreen) s->feed("\x1b[?1049l");
        s->feed("\r\n$ next");
        return s;
    };
    for (const std::vector<int>& heights : {std::vector<int>{7}, {7, 9}, {5, 16}, {16}, {16, 10}}) {
        const auto prompt = run(false, heights);
        const auto program = run(true, heights);
        const int last = program->screen.rows() - 1;
        EXPECT_EQ(program->rows(), prompt->rows()) << heights.back();
        EXPECT_EQ(program->kept(), prompt->kept()) << heights.back();
        EXPECT_EQ(program->screen.cursor().row, prompt->screen.cursor().row) << heights.back();
        EXPECT_EQ(program->row(last), U"$ next") << heights.back();
        EXPECT_EQ(program->row(last - 1), U"$ less") << heights.back();
        EXPECT_EQ(program->row(last - 2), U"before 30") << heights.back();
    }
}

TEST(TerminalScreenTest, ConcealedTextIsKeptAndMarked) {
    struct Case {
        const char* bytes;
        bool concealed;  // an X written next
    };
    const Case cases[] = {
        {"\x1b[8m", true},
        {"\x1b[8m\x1b[28m", false},
        {"\x1b[8m\x1b[m", false},
        {"\x1b[8;0m", false},
        {"\x1b[0;8m", true},
        {"\x1b[1;8;31m", true},
        {"\x1b[8m\x1b[31;1m", true},
        {"\x1b[38;5;8m", false},  // colour 8, not concealment
        {"\x1b[48;2;8;8;8m", false},
        {"\x1b[38:5:8;8m", true},
        {"\x1b[8m\x1b" "7\x1b[0m\x1b" "8", true},  // a restored cursor brings its rendition back
        {"\x1b[8m\x1b" "c", false},
        {"\x1b[8m\x1b[!p", false},
    };
    for (const Case& c : cases) {
        Screen s;
        s.feed(c.bytes);
        s.feed("X");
        ASSERT_EQ(s.cell(0, 0).ch, U'X') << c.bytes;
        EXPECT_EQ((s.cell(0, 0).attrs & ScreenCell::Conceal) != 0, c.concealed) << c.bytes;
    }
}

TEST(TerminalScreenTest, ARestoredCursorBringsBackItsCharacterSets) {
    struct Case {
        std::string bytes;
        std::u32string row;
    };
    const Case cases[] = {
        {"\x1b(0\x1b" "7\x1b(B\x1b" "8qqqq\x1b(B|", U"────|"},
        {"\x1b" "7\x1b(0\x1b" "8q", U"q"},
        {"\x1b)0\x0e\x1b" "7\x0f\x1b" "8q", U"─"},  // G1, invoked by SO
        {"\x1b*0\x1bn\x1b" "7\x1b*B\x0f\x1b" "8q", U"─"},
        {"\x1b(0\x1b[?1048h\x1b(B\x1b[?1048lq", U"─"},
        {"\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lq", U"─"},
        {"\x1b(0\x1b" "7\x1b" "c\x1b" "8q", U"q"},  // a reset forgets what was saved
    };
    for (const Case& c : cases) {
        // Whole, and cut in two at every place.
        for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
            Screen s(6, 20);
            s.feed(std::string_view(c.bytes).substr(0, cut));
            s.feed(std::string_view(c.bytes).substr(cut));
            EXPECT_EQ(s.row(0), c.row) << testing::PrintToString(c.bytes) << " cut at " << cut;
        }
    }
}

TEST(TerminalScreenTest, CursorReportsCountFromTheMarginsInOriginMode) {
    struct Case {
        std::string bytes;
        std::string report;
    };
    const Case cases[] = {
        {"\x1b[3;5H\x1b[6n", "\x1b[3;5R"},
        {"\x1b[5;20r\x1b[3;1H\x1b[6n", "\x1b[3;1R"},
        {"\x1b[5;20r\x1b[?6h\x1b[3;1H\x1b[6n", "\x1b[3;1R"},  // row 7 of the screen
        {"\x1b[5;20r\x1b[?6h\x1b[3;1H\x1b[?6n", "\x1b[?3;1R"},
        {"\x1b[5;20r\x1b[?6h\x1b[?6l\x1b[3;1H\x1b[6n", "\x1b[3;1R"},
        {"\x1b[?69h\x1b[10;30s\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = c.bytes.size() - 4; cut < c.bytes.size(); ++cut) {
            Screen s(24, 80);
            s.feed(std::string_view(c.bytes).substr(0, cut));
            s.feed(std::string_view(c.bytes).substr(cut));
            EXPECT_EQ(s.sent, c.report) << testing::PrintToString(c.bytes) << " cut at " << cut;
        }
    }
    Screen origin(24, 80);
    origin.feed("\x1b[5;20r\x1b[?6h\x1b[3;1H");
    EXPECT_EQ(origin.screen.cursor().row, 6);
}

TEST(TerminalScreenTest, TheAlternateScreenLeavesThePrimaryAsItWas) {
    Screen s;
    s.feed("\x1b[31mred\x1b[0m\r\nplain\x1b[2;3H");
    s.feed("\x1b[?1049h");
    EXPECT_TRUE(s.screen.altScreen());
    EXPECT_EQ(s.rows(), Lines(6, U""));
    s.feed("\x1b[44mfull\x1b[2Jscreen\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    EXPECT_EQ(s.scrollback.count(), 0);
    s.feed("\x1b[?1049l");
    EXPECT_FALSE(s.screen.altScreen());
    EXPECT_EQ(s.row(0), U"red");
    EXPECT_EQ(s.row(1), U"plain");
    EXPECT_EQ(s.cell(0, 0).fg.indexed.idx, 1);
    EXPECT_EQ(s.screen.cursor().row, 1);
    EXPECT_EQ(s.screen.cursor().col, 2);
    EXPECT_EQ(s.screen.screenSwitches(), 2u);

    // The alternate screen starts blank every time.
    s.feed("\x1b[?1047hleftover\x1b[?1047l\x1b[?1047h");
    EXPECT_EQ(s.row(0), U"");
    s.feed("\x1b[?1047l");
    EXPECT_EQ(s.row(0), U"red");
}

TEST(TerminalScreenTest, WrapsAtTheLastColumnOnlyWhenMoreFollows) {
    Screen s;
    s.feed("0123456789");
    EXPECT_EQ(s.screen.cursor().col, 9) << "the cursor waits on the last column";
    s.feed("\r\nnext");
    EXPECT_EQ(s.rows(), (Lines{U"0123456789", U"next", U"", U"", U"", U""}));
    s.feed("\x1b[H0123456789X");
    EXPECT_EQ(s.row(1), U"Xext");
    s.feed("\x1b[?7l\x1b[3;1H0123456789XYZ");  // without autowrap the last column takes the rest
    EXPECT_EQ(s.row(2), U"012345678Z");
    EXPECT_EQ(s.row(3), U"");
}

TEST(TerminalScreenTest, ASelectiveEraseKeepsProtectedCells) {
    Screen s;
    s.feed("ab\x1b[1\"qCD\x1b[0\"qef\x1b[?2K");
    EXPECT_EQ(s.row(0), U"  CD");
    s.feed("\x1b[2K");
    EXPECT_EQ(s.row(0), U"");
}

TEST(TerminalScreenTest, ChangedRowsAreMarkedUntilTaken) {
    Screen s;
    s.screen.clearDamage();
    s.feed("\x1b[3;1Hx");  // the cursor leaves row 0 for row 2
    EXPECT_TRUE(s.screen.damaged());
    const std::vector<std::uint8_t> expected{1, 0, 1, 0, 0, 0};
    EXPECT_EQ(s.screen.damagedRows(), expected);
    s.screen.clearDamage();
    EXPECT_FALSE(s.screen.damaged());
    s.feed("\x1b[2;5r\x1b[5;1H");
    s.screen.clearDamage();
    s.feed("\n");  // a scroll marks its region
    EXPECT_EQ(s.screen.damagedRows(), (std::vector<std::uint8_t>{0, 1, 1, 1, 1, 0}));
}

// After any input and any resize: cells pair up as wide characters should,
// marks sit on cells flagged for them, the cursor is on the grid (or just
// past its last column) and the scrollback stays within its length.
TEST(TerminalScreenTest, HostileInputAndResizesKeepEveryInvariant) {
    TerminalScrollback scrollback(40);
    TerminalScreen screen(24, 80, scrollback);
    vterm_state_reset(screen.state(), 1);
    std::mt19937 random(31);
    const char* fragments[] = {"\x1b[", "\x1b[?1049h", "\x1b[?1049l", "\x1b[2;5r", "\x1b[r", "\x1b[3L", "\x1b[2M",
                               "\x1b[4@", "\x1b[3P", "\x1b[5X", "\x1b[2J", "\x1b[K", "\x1b[S", "\x1b[T", "\r\n",
                               "\xe8\xaa\x9e", "\xcc\x81", "e\xcc\x81\xcc\x88", "\x1b[?69h", "\x1b[3;9s", "\x1b#6",
                               "\x1b[1\"q", "\x1b[?2J", "\x1b[41m", "\x1b[7;4m", "\x1b[0m", "\x1b[?5h", "\x1b[?7l",
                               "\x1b[?7h", "\x1b[4h", "\x1b[4l", "\x1b[99;99H", "\x1b" "c", "\xf0\x9f\x98\x80"};
    const auto check = [&](int step) {
        ASSERT_GE(screen.rows(), 1);
        ASSERT_GE(screen.columns(), 1);
        const VTermPos cursor = screen.cursor();
        ASSERT_TRUE(cursor.row >= 0 && cursor.row < screen.rows()) << step;
        ASSERT_TRUE(cursor.col >= 0 && cursor.col <= screen.columns()) << step;
        ASSERT_LE(scrollback.count(), 40);
        ASSERT_EQ(screen.damagedRows().size(), static_cast<std::size_t>(screen.rows()));
        for (int r = 0; r < screen.rows(); ++r) {
            const LineView line = screen.line(r);
            ASSERT_EQ(line.cells.size(), static_cast<std::size_t>(screen.columns()));
            for (int c = 0; c < screen.columns(); ++c) {
                const ScreenCell& cell = line.cells[c];
                if (cell.isWide()) {
                    ASSERT_TRUE(c + 1 < screen.columns() && line.cells[c + 1].isTail()) << step;
                }
                if (cell.isTail()) {
                    ASSERT_TRUE(c > 0 && line.cells[c - 1].isWide()) << step;
                }
                const bool flagged = (cell.attrs & ScreenCell::Marks) != 0;
                ASSERT_EQ(flagged, marksAt(*line.marks, c) != nullptr) << step << " row " << r << " col " << c;
            }
            for (const CellMarks& m : *line.marks) {
                ASSERT_TRUE(m.col >= 0 && m.col < screen.columns()) << step;
                ASSERT_TRUE(!m.marks.empty() && m.marks.size() < ScreenCell::kMaxCodePoints) << step;
            }
        }
        for (int i = 0; i < scrollback.count(); ++i) {
            const LineView line = scrollback.line(i);
            for (std::size_t c = 0; c < line.cells.size(); ++c) {
                if (line.cells[c].isTail()) {
                    ASSERT_TRUE(c > 0 && line.cells[c - 1].isWide()) << step;
                }
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        std::string bytes;
        const int pieces = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < pieces; ++i) {
            if (random() % 3 == 0) {
                for (int n = 0; n < 8; ++n) bytes.push_back(static_cast<char>(random() & 0xff));
            } else {
                bytes += fragments[random() % std::size(fragments)];
            }
        }
        screen.write(bytes.data(), bytes.size());
        if (step % 50 == 0) {
            screen.resize(1 + static_cast<int>(random() % 60), 1 + static_cast<int>(random() % 140));
        }
        screen.clearDamage();
        check(step);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace orrindel
