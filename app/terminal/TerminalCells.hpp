#pragma once

#include <vterm.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orrindel {

// A cell as the screen and the scrollback keep it, 16 bytes. Colours stay as
// libvterm's state reports them (a default, an index or RGB) and are resolved
// with the view's colours when shown, so a new theme recolours every cell.
struct ScreenCell {
    enum Attr : std::uint16_t {
        Bold = 1u << 0,
        Italic = 1u << 1,
        UnderlineShift = 2,             // 2 bits: VTERM_UNDERLINE_*
        UnderlineMask = 3u << 2,
        Blink = 1u << 4,
        Reverse = 1u << 5,
        Strike = 1u << 6,
        Protected = 1u << 7,  // a selective erase keeps the cell
        Wide = 1u << 8,       // the left half of a character two cells wide
        Marks = 1u << 9,      // combining marks follow, kept beside the line
        Conceal = 1u << 10,   // kept and copied, not drawn
    };
    // The right half of a wide character.
    static constexpr char32_t kWideTail = 0xffffffffu;
    // Code points a cell holds at most: its character and combining marks.
    static constexpr int kMaxCodePoints = VTERM_MAX_CHARS_PER_CELL;

    char32_t ch = 0;  // the first code point; 0 for a blank
    VTermColor fg{};
    VTermColor bg{};
    std::uint16_t attrs = 0;

    // A blank in the default colours.
    static ScreenCell blank() noexcept {
        ScreenCell cell;
        cell.fg.type = VTERM_COLOR_DEFAULT_FG;
        cell.bg.type = VTERM_COLOR_DEFAULT_BG;
        return cell;
    }

    bool isTail() const noexcept { return ch == kWideTail; }
    bool isWide() const noexcept { return (attrs & Wide) != 0; }
    int width() const noexcept { return isTail() ? 0 : isWide() ? 2 : 1; }
    int underline() const noexcept { return (attrs & UnderlineMask) >> UnderlineShift; }
    // Shows nothing at all: no character, the default background, no line.
    bool isPlainBlank() const noexcept {
        return ch == 0 && VTERM_COLOR_IS_DEFAULT_BG(&bg) && (attrs & (Reverse | UnderlineMask | Strike)) == 0;
    }
};
static_assert(sizeof(ScreenCell) == 16);

// The combining marks of one cell of a line, after its first code point.
struct CellMarks {
    int col = 0;
    std::u32string marks;
};
using LineMarks = std::vector<CellMarks>;

// The marks of `col` in `marks`, or null.
inline const std::u32string* marksAt(const LineMarks& marks, int col) noexcept {
    for (const CellMarks& m : marks) {
        if (m.col == col) return &m.marks;
    }
    return nullptr;
}

// A line of cells as read, on the screen or in the scrollback: cells past
// the end of `cells` are blanks in the default colours.
struct LineView {
    std::span<const ScreenCell> cells;
    const LineMarks* marks = nullptr;

    const ScreenCell& at(int col, const ScreenCell& blank) const noexcept {
        return col >= 0 && static_cast<std::size_t>(col) < cells.size() ? cells[static_cast<std::size_t>(col)]
                                                                          : blank;
    }
    const std::u32string* marksOf(int col) const noexcept {
        return marks == nullptr || marks->empty() ? nullptr : marksAt(*marks, col);
    }
};

}  // namespace orrindel
