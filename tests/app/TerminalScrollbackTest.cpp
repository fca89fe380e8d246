/*
 * Checks a bounded store of terminal lines that drops its oldest line when full and hands back the
 * newest on request. Small helpers build six-cell lines from text and read stored lines back as
 * text, so the first test can compare plain strings while the capacity grows, shrinks and reaches
 * zero. The second test follows single lines cell by cell, with colours, attributes and combining
 * marks, as they are stored and popped at other widths.
 */
#include <app/terminal/TerminalScrollback.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

constexpr int kColumns = 6;

// A line of text, blanks after it.
std::vector<ScreenCell> line(const std::u32string& text) {
    std::vector<ScreenCell> cells(kColumns, ScreenCell::blank());
    // Text beyond the sixth character is cut; shorter text leaves the blanks behind it.
    for (std::size_t i = 0; i < text.size() && i < cells.size(); ++i) cells[i].ch = text[i];
    return cells;
}

// Cells holding 0 are skipped wherever they stand: an a, a blank and a b would read as "ab".
// Blanks inside a line therefore need a check of their own.
std::u32string textOf(const LineView& view) {
    std::u32string text;
    for (const ScreenCell& cell : view.cells) {
        if (cell.ch != 0) text.push_back(cell.ch);
    }
    return text;
}

// Index 0 is the oldest line still kept.
std::vector<std::u32string> contents(const TerminalScrollback& scrollback) {
    std::vector<std::u32string> lines;
    for (int i = 0; i < scrollback.count(); ++i) lines.push_back(textOf(scrollback.line(i)));
    return lines;
}

void push(TerminalScrollback& scrollback, const std::u32string& text) {
    const auto cells = line(text);
    scrollback.push(cells.data(), kColumns, {});
}

TEST(TerminalScrollbackTest, KeepsTheNewestLinesInOrderThroughEveryChangeOfLength) {
    TerminalScrollback scrollback(3);
    for (const char32_t* text : {U"a", U"b", U"c", U"d", U"e"}) push(scrollback, text);
    EXPECT_EQ(contents(scrollback), (std::vector<std::u32string>{U"c", U"d", U"e"}));
    EXPECT_EQ(scrollback.dropped(), 2u);

    // Three lines are held, so f and g fill the five places and h pushes out c.
    scrollback.setCapacity(5);  // room again, the ring laid out anew
    push(scrollback, U"f");
    push(scrollback, U"g");
    push(scrollback, U"h");
    EXPECT_EQ(contents(scrollback), (std::vector<std::u32string>{U"d", U"e", U"f", U"g", U"h"}));

    scrollback.setCapacity(2);
    EXPECT_EQ(contents(scrollback), (std::vector<std::u32string>{U"g", U"h"}));
    // The count runs on through both causes: a and b, then c when h arrived, then d, e and f when
    // the store shrank to two.
    EXPECT_EQ(scrollback.dropped(), 6u);

    std::vector<ScreenCell> cells(kColumns);
    LineMarks marks;
    ASSERT_TRUE(scrollback.popNewest(cells.data(), kColumns, marks, ScreenCell::blank()));
    EXPECT_EQ(textOf(LineView{cells, &marks}), U"h");
    // The pop took h out and left a free place, so i joins g instead of replacing it.
    push(scrollback, U"i");
    EXPECT_EQ(contents(scrollback), (std::vector<std::u32string>{U"g", U"i"}));

    // With no room at all a push keeps nothing, and a pop reports false.
    scrollback.setCapacity(0);
    push(scrollback, U"j");
    EXPECT_EQ(scrollback.count(), 0);
    EXPECT_FALSE(scrollback.popNewest(cells.data(), kColumns, marks, ScreenCell::blank()));
}

TEST(TerminalScrollbackTest, GivesBackWhatItTookAtAnyWidth) {
    TerminalScrollback scrollback(4);
    auto cells = line(U"ab");
    cells[0].attrs |= ScreenCell::Marks;  // a combining acute accent
    vterm_color_rgb(&cells[1].fg, 1, 2, 3);
    vterm_color_indexed(&cells[1].bg, 200);
    cells[1].attrs |= ScreenCell::Bold;
    cells[3].attrs |= ScreenCell::Reverse;  // a blank that shows: kept
    scrollback.push(cells.data(), kColumns, LineMarks{{0, U"\u0301"}});

    const LineView kept = scrollback.line(0);
    ASSERT_EQ(kept.cells.size(), 4u) << "the plain blanks after the last visible cell are not stored";
    const ScreenCell blank = ScreenCell::blank();
    EXPECT_EQ(kept.at(0, blank).ch, U'a');
    ASSERT_NE(kept.marksOf(0), nullptr);
    EXPECT_EQ(*kept.marksOf(0), U"\u0301");
    EXPECT_EQ(kept.at(1, blank).ch, U'b');
    EXPECT_TRUE(vterm_color_is_equal(&kept.at(1, blank).fg, &cells[1].fg));
    EXPECT_TRUE(vterm_color_is_equal(&kept.at(1, blank).bg, &cells[1].bg));
    EXPECT_TRUE(kept.at(1, blank).attrs & ScreenCell::Bold);
    EXPECT_TRUE(kept.at(3, blank).attrs & ScreenCell::Reverse);
    // Columns 4 to 9 lie past the stored cells, some even past the six pushed; reading there
    // yields the blank passed in.
    for (int col = 4; col < kColumns + 4; ++col) EXPECT_TRUE(kept.at(col, blank).isPlainBlank()) << col;

    // Popped into a wider line: padded with the blank given; into a narrower
    // one: cut, and a wide character the cut splits becomes a blank.
    std::vector<ScreenCell> wide(kColumns + 4);
    LineMarks marks;
    ASSERT_TRUE(scrollback.popNewest(wide.data(), static_cast<int>(wide.size()), marks, blank));
    EXPECT_EQ(wide[0].ch, U'a');
    EXPECT_EQ(marks.size(), 1u);
    for (std::size_t i = 4; i < wide.size(); ++i) EXPECT_TRUE(wide[i].isPlainBlank()) << i;

    auto cjk = line(U"x");
    cjk[1].ch = U'語';
    cjk[1].attrs |= ScreenCell::Wide;
    cjk[2].ch = ScreenCell::kWideTail;
    scrollback.push(cjk.data(), kColumns, {});
    // Two columns keep x and the first half of the wide character, whose tail in column 2 falls
    // away.
    std::vector<ScreenCell> narrow(2);
    ASSERT_TRUE(scrollback.popNewest(narrow.data(), 2, marks, blank));
    EXPECT_EQ(narrow[0].ch, U'x');
    EXPECT_EQ(narrow[1].ch, 0u);
    EXPECT_FALSE(narrow[1].isWide());
}

}  // namespace
}  // namespace orrindel
