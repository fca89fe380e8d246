#pragma once

#include <app/terminal/TerminalCells.hpp>
#include <app/terminal/TerminalScrollback.hpp>
#include <app/terminal/TerminalSequenceScan.hpp>

#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel {

// A terminal's screen: libvterm parses the program's output and keeps the
// terminal's state (cursor, pen, modes, character sets, palette, keyboard
// encoding); this class keeps the cells that state draws, for the primary
// and the alternate screen, and sends the lines that scroll off the top of
// the primary screen to a TerminalScrollback. A TerminalSequenceScan reads
// the output beside libvterm for the few effects libvterm leaves out, which
// this class completes.
//
// Rows sit in a ring: scrolling moves row indexes, not cells, so a line fed
// at the bottom of a full screen costs a row's worth of work. Rows that
// changed are marked until the painter takes them.
class TerminalScreen {
public:
    TerminalScreen(int rows, int columns, TerminalScrollback& scrollback);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // For the keyboard, the answers to the program, colours and modes.
    VTerm* vterm() const noexcept { return vt_; }
    VTermState* state() const noexcept { return state_; }

    // Where the terminal's answers to the program and the encoded keys,
    // pastes and mouse reports go; null drops them.
    using Output = void (*)(const char* bytes, std::size_t length, void* user);
    void setOutput(Output output, void* user) noexcept;

    // Output of the program; a character or a sequence may be split
    // across calls.
    void write(const char* bytes, std::size_t length);
    // At least 1 × 1. Rows of the primary screen that no longer fit go to
    // the scrollback, and a taller primary screen takes lines back from it,
    // also while the alternate screen is shown.
    void resize(int rows, int columns);

    int rows() const noexcept { return rows_; }
    int columns() const noexcept { return columns_; }
    // Row 0 is the top of the screen shown; valid until the next change.
    LineView line(int row) const noexcept;
    const ScreenCell& cell(int row, int col) const noexcept;

    VTermPos cursor() const noexcept { return cursor_; }
    bool cursorVisible() const noexcept { return cursorVisible_; }
    int cursorShape() const noexcept { return cursorShape_; }
    bool altScreen() const noexcept { return active_ == &alt_; }
    bool reverseVideo() const noexcept { return reverseVideo_; }
    // The mouse reports the program asked for (VTERM_PROP_MOUSE_*); with
    // mouseClicksOnly() (mode 9) only presses, without modifiers.
    int mouseMode() const noexcept { return mouseMode_; }
    bool mouseClicksOnly() const noexcept { return scan_.clickMouse(); }
    // The pointer moved to a cell, a button went down or up (libvterm's
    // numbers: 1 to 3, 4 and 5 the wheel): a report to the program when its
    // mouse mode asks for one.
    void mouseMove(int row, int col, VTermModifier mod);
    void mouseButton(int button, bool pressed, VTermModifier mod);
    // Counts the switches between the two screens, so a reader notices a
    // switch even when the program has switched back since.
    std::uint64_t screenSwitches() const noexcept { return screenSwitches_; }

    // Rows changed since clearDamage(), one flag per row.
    bool damaged() const noexcept { return damaged_; }
    const std::vector<std::uint8_t>& damagedRows() const noexcept { return damagedRows_; }
    void damageRows(int start, int end) noexcept;
    void damageAll() noexcept { damageRows(0, rows_); }
    void clearDamage() noexcept;

private:
    struct Callbacks;
    friend struct Callbacks;

    // One screen's cells: slot s holds columns_ cells from s * columns_;
    // order[r] is the slot shown at row r.
    struct Buffer {
        std::vector<ScreenCell> cells;
        std::vector<LineMarks> marks;
        std::vector<int> order;
    };

    ScreenCell* rowCells(int row) noexcept {
        return active_->cells.data() + static_cast<std::size_t>(active_->order[row]) * columns_;
    }
    const ScreenCell* rowCells(int row) const noexcept {
        return active_->cells.data() + static_cast<std::size_t>(active_->order[row]) * columns_;
    }
    LineMarks& rowMarks(int row) noexcept { return active_->marks[active_->order[row]]; }
    const LineMarks& rowMarks(int row) const noexcept { return active_->marks[active_->order[row]]; }
    void blankRow(int row, const ScreenCell& blank);
    ScreenCell eraseCell() const noexcept;
    static void allocate(Buffer& buffer, int rows, int columns);
    void resizeBuffer(Buffer& buffer, int rows, int columns) const;

    // Called for nearly every byte of output: built into libvterm's callback.
    [[gnu::always_inline]] inline void putGlyph(const VTermGlyphInfo& info, VTermPos pos);
    [[gnu::noinline]] void putGlyphInGeneral(const VTermGlyphInfo& info, VTermPos pos);
    [[gnu::noinline]] void addMarks(int row, int col, const std::uint32_t* chars);
    void erase(VTermRect rect, bool selective);
    bool scrollRows(VTermRect rect, int downward);
    void moveRect(VTermRect dest, VTermRect src);
    void resizeGrid(int rows, int columns, VTermPos& delta);
    void setProp(VTermProp prop, const VTermValue& value);
    void setPenAttr(VTermAttr attr, const VTermValue& value);

    static void output(const char* bytes, std::size_t length, void* user);
    void input(const char* bytes, std::size_t length) {
        if (length > 0) vterm_input_write(vt_, bytes, length);
    }
    void input(std::string_view bytes) { input(bytes.data(), bytes.size()); }
    // What libvterm answers to `bytes`, kept from the program.
    std::string answerTo(std::string_view bytes);
    void complete(const TerminalSequenceScan::Stop& stop);
    void restoreCursor(const TerminalSequenceScan::Stop& stop);
    void reportCursor(std::string_view query);
    // Rows the primary screen moved down (up when negative) by a resize.
    void primaryMoved(int rows) noexcept;
    template <typename F> void onPrimary(F&& f);

    [[gnu::noinline]] void blankKeepingColours(ScreenCell* cells, int row, int col);
    void repairWideAt(int row, int col);
    [[gnu::noinline]] void dropMarks(int row, int from, int to);
    bool rowIsEmpty(int row) const noexcept;

    TerminalScrollback& scrollback_;
    VTerm* vt_;
    VTermState* state_;
    TerminalSequenceScan scan_;
    Output output_ = nullptr;
    void* outputUser_ = nullptr;
    std::string* answer_ = nullptr;  // while set, libvterm's output goes there
    int rows_;
    int columns_;
    Buffer primary_;
    Buffer alt_;  // laid out on first use
    Buffer* active_ = &primary_;
    ScreenCell pen_ = ScreenCell::blank();
    // A row of erased cells in the colours of blankRowFor_, copied into rows
    // that scroll in.
    std::vector<ScreenCell> blankRow_;
    ScreenCell blankRowFor_;

    VTermPos cursor_{0, 0};
    bool cursorVisible_ = true;
    int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool reverseVideo_ = false;
    std::uint64_t screenSwitches_ = 0;
    int mouseMode_ = VTERM_PROP_MOUSE_NONE;

    // libvterm restores a saved cursor where it was saved; the primary
    // screen's lines may have moved since, by resizes.
    bool savedOnPrimary_ = true;
    VTermPos savedCursor_{0, 0};
    int primaryMovedSinceSave_ = 0;
    // The primary screen's cursor row while the alternate screen is shown.
    int primaryCursorRow_ = 0;

    bool damaged_ = false;
    std::vector<std::uint8_t> damagedRows_;
};

}  // namespace orrindel
