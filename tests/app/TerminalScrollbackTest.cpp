#include <app/terminal/TerminalScrollback.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

constexpr int kColumns = 6;

VTermScreenCell blank() {
    VTermScreenCell cell{};
    cell.width = 1;
    cell.fg.type = VTERM_COLOR_DEFAULT_FG;
    cell.bg.type = VTERM_COLOR_DEFAULT_BG;
    return cell;
}

// A line of text, blanks after it.
std::vector<VTermScreenCell> line(const std::u32string& text) {
    std::vector<VTermScreenCell> cells(kColumns, blank());
    for (std::size_t i = 0; i < text.size() && i < cells.size(); ++i) cells[i].chars[0] = text[i];
    return cells;
}

std::u32string textOf(const std::vector<VTermScreenCell>& cells) {
    std::u32string text;
    for (const VTermScreenCell& cell : cells) {
        if (cell.chars[0] != 0) text.push_back(cell.chars[0]);
    }
    return text;
}

std::vector<std::u32string> contents(const TerminalScrollback& scrollback) {
    std::vector<std::u32string> lines;
    std::vector<VTermScreenCell> cells(kColumns);
    for (int i = 0; i < scrollback.count(); ++i) {
        scrollback.copyLine(i, kColumns, cells.data(), blank());
        lines.push_back(textOf(cells));
    }
    return lines;
}

void push(TerminalScrollback& scrollback, const std::u32string& text) {
    const auto cells = line(text);
    scrollback.push(kColumns, cells.data());
}

TEST(TerminalScrollbackTest, KeepsTheNewestLinesInOrderThroughEveryChangeOfLength) {
    TerminalScrollback scrollback(3);
    for (const char32_t* text : {U"a", U"b", U"c", U"d", U"e"}) push(scrollback, text);
    EXPECT_EQ(contents(scrollback), (std::vector<std::u32string>{U"c", U"d", U"e"}));
    EXPECT_EQ(scrollback.dropped(), 2u);

    scrollback.setCapacity(5);  // room again, the ring laid out anew
    push(scrollback, U"f");
    push(scrollback, U"g");
    push(scrollback, U"h");
    EXPECT_EQ(contents(scrollback), (std::vector<std::u32string>{U"d", U"e", U"f", U"g", U"h"}));

    scrollback.setCapacity(2);
    EXPECT_EQ(contents(scrollback), (std::vector<std::u32string>{U"g", U"h"}));
    EXPECT_EQ(scrollback.dropped(), 6u);

    std::vector<VTermScreenCell> cells(kColumns);
    ASSERT_TRUE(scrollback.popNewest(kColumns, cells.data(), blank()));
    EXPECT_EQ(textOf(cells), U"h");
    push(scrollback, U"i");
    EXPECT_EQ(contents(scrollback), (std::vector<std::u32string>{U"g", U"i"}));

    scrollback.setCapacity(0);
    push(scrollback, U"j");
    EXPECT_EQ(scrollback.count(), 0);
    EXPECT_FALSE(scrollback.popNewest(kColumns, cells.data(), blank()));
}

TEST(TerminalScrollbackTest, GivesBackWhatItTookAtAnyWidth) {
    TerminalScrollback scrollback(4);
    auto cells = line(U"ab");
    cells[0].chars[1] = 0x301;  // a combining acute accent
    vterm_color_rgb(&cells[1].fg, 1, 2, 3);
    vterm_color_indexed(&cells[1].bg, 200);
    cells[1].attrs.bold = 1;
    cells[3].attrs.reverse = 1;  // a blank that shows: kept
    scrollback.push(kColumns, cells.data());

    // Wider than it was stored: padded with the blank given.
    std::vector<VTermScreenCell> wide(kColumns + 4);
    scrollback.copyLine(0, static_cast<int>(wide.size()), wide.data(), blank());
    EXPECT_EQ(wide[0].chars[0], U'a');
    EXPECT_EQ(wide[0].chars[1], 0x301u);
    EXPECT_EQ(wide[1].chars[0], U'b');
    EXPECT_TRUE(vterm_color_is_equal(&wide[1].fg, &cells[1].fg));
    EXPECT_TRUE(vterm_color_is_equal(&wide[1].bg, &cells[1].bg));
    EXPECT_TRUE(wide[1].attrs.bold);
    EXPECT_TRUE(wide[3].attrs.reverse);
    for (std::size_t i = 4; i < wide.size(); ++i) {
        EXPECT_EQ(wide[i].chars[0], 0u);
        EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&wide[i].bg));
        EXPECT_EQ(wide[i].width, 1);
    }

    // Narrower: cut.
    std::vector<VTermScreenCell> narrow(1);
    scrollback.copyLine(0, 1, narrow.data(), blank());
    EXPECT_EQ(narrow[0].chars[0], U'a');
}

}  // namespace
}  // namespace orrindel
