#include <app/terminal/TerminalScreen.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string_view>

namespace orrindel {

namespace {

// The number after `at` in `text`, moving `at` past it; 0 when there is none.
int numberAt(std::string_view text, std::size_t& at) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc()) return 0;
    at = static_cast<std::size_t>(end - text.data());
    return value;
}

// The first margin of a DECRQSS answer ("DCS 1 $ r top ; bottom r ST"), or
// 1 when there is none.
int firstMargin(std::string_view answer) {
    std::size_t at = answer.find("1$r");
    if (at == std::string_view::npos) return 1;
    at += 3;
    return std::max(1, numberAt(answer, at));
}

// A cursor report ("CSI row ; col R" or "CSI ? row ; col R") counted `rows`
// and `columns` nearer the corner.
std::string movedReport(std::string_view report, int rows, int columns) {
    std::size_t at = report.find('[');
    if (at == std::string_view::npos) return std::string(report);
    ++at;
    if (at < report.size() && report[at] == '?') ++at;
    const std::string_view head = report.substr(0, at);
    const int row = numberAt(report, at);
    if (at >= report.size() || report[at] != ';') return std::string(report);
    ++at;
    const int column = numberAt(report, at);
    return std::string(head) + std::to_string(std::max(1, row - rows)) + ';' +
           std::to_string(std::max(1, column - columns)) + std::string(report.substr(at));
}

// The locking shifts that invoke G0 to G3 into GL, and G1 to G3 into GR.
constexpr std::string_view lockingShiftsGL[] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
constexpr std::string_view lockingShiftsGR[] = {"", "\x1b~", "\x1b}", "\x1b|"};

}  // namespace

// Glyphs come one at a time and make most of the work: a narrow character
// without marks over a narrow cell without marks is stored at once; every
// other case takes the general path.
inline void TerminalScreen::putGlyph(const VTermGlyphInfo& info, VTermPos pos) {
    if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= columns_) [[unlikely]] return;
    ScreenCell& cell = rowCells(pos.row)[pos.col];
    damagedRows_[pos.row] = 1;
    damaged_ = true;
    if (info.width == 1 && info.chars[1] == 0 && !info.protected_cell &&
        (cell.attrs & (ScreenCell::Wide | ScreenCell::Marks)) == 0 && !cell.isTail()) [[likely]] {
        // Copied from the pen as it stands in memory, then the character
        // over it: no cell is put together elsewhere first.
        cell = pen_;
        cell.ch = info.chars[0];
        return;
    }
    putGlyphInGeneral(info, pos);
}

void TerminalScreen::putGlyphInGeneral(const VTermGlyphInfo& info, VTermPos pos) {
    ScreenCell* cells = rowCells(pos.row);
    const int col = pos.col;
    // A wide character that does not fit (libvterm wraps before that) is
    // kept as a narrow one.
    const bool wide = info.width >= 2 && col + 1 < columns_;
    const int end = col + (wide ? 2 : 1);
    if ((cells[col].attrs | (wide ? cells[col + 1].attrs : 0)) & ScreenCell::Marks) dropMarks(pos.row, col, end);

    ScreenCell& cell = cells[col];
    cell = pen_;
    cell.ch = info.chars[0];
    if (info.protected_cell) cell.attrs |= ScreenCell::Protected;
    if (wide) {
        cells[col + 1] = cell;
        cells[col + 1].ch = ScreenCell::kWideTail;
        cell.attrs |= ScreenCell::Wide;
    }
    if (info.chars[1] != 0) addMarks(pos.row, col, info.chars);
    // Halves of wide characters this one overwrote in part go.
    if (col > 0 && cells[col - 1].isWide()) blankKeepingColours(cells, pos.row, col - 1);
    if (end < columns_ && cells[end].isTail()) blankKeepingColours(cells, pos.row, end);
}

void TerminalScreen::addMarks(int row, int col, const std::uint32_t* chars) {
    CellMarks marks{col, {}};
    for (int i = 1; i < ScreenCell::kMaxCodePoints && chars[i] != 0; ++i) marks.marks.push_back(chars[i]);
    rowMarks(row).push_back(std::move(marks));
    rowCells(row)[col].attrs |= ScreenCell::Marks;
}

// libvterm's state callbacks, each handing on to the screen named by `user`.
// Every one answers 1: the screen took the event.
struct TerminalScreen::Callbacks {
    static TerminalScreen* screen(void* user) { return static_cast<TerminalScreen*>(user); }

    static int putGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        screen(user)->putGlyph(*info, pos);
        return 1;
    }
    static int moveCursor(VTermPos pos, VTermPos, int visible, void* user) {
        TerminalScreen* s = screen(user);
        // libvterm restores a saved cursor as it was saved, even where a
        // smaller grid no longer reaches: it is shown on the nearest cell.
        pos.row = std::clamp(pos.row, 0, s->rows_ - 1);
        pos.col = std::clamp(pos.col, 0, s->columns_ - 1);
        // The rows the cursor leaves and enters are painted again.
        s->damagedRows_[s->cursor_.row] = 1;
        s->damagedRows_[pos.row] = 1;
        s->damaged_ = true;
        s->cursor_ = pos;
        s->cursorVisible_ = visible != 0;
        return 1;
    }
    // Full-width vertical scrolls turn the ring; libvterm does the rest
    // through moveRect and erase.
    static int scrollRect(VTermRect rect, int downward, int rightward, void* user) {
        TerminalScreen* s = screen(user);
        if (rightward != 0 || rect.start_col != 0 || rect.end_col != s->columns_) return 0;
        return s->scrollRows(rect, downward) ? 1 : 0;
    }
    static int moveRect(VTermRect dest, VTermRect src, void* user) {
        screen(user)->moveRect(dest, src);
        return 1;
    }
    static int erase(VTermRect rect, int selective, void* user) {
        screen(user)->erase(rect, selective != 0);
        return 1;
    }
    static int initPen(void* user) {
        TerminalScreen* s = screen(user);
        s->pen_.attrs = 0;
        return 1;
    }
    static int setPenAttr(VTermAttr attr, VTermValue* value, void* user) {
        screen(user)->setPenAttr(attr, *value);
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
        screen(user)->setProp(prop, *value);
        return 1;
    }
    static int bell(void*) { return 1; }
    static int resize(int rows, int columns, VTermPos* delta, void* user) {
        screen(user)->resizeGrid(rows, columns, *delta);
        return 1;
    }
    static int setLineInfo(int row, const VTermLineInfo* now, const VTermLineInfo* before, void* user) {
        // A double-width line holds half as many characters: its right half
        // is out of reach, so it is cleared (the line is drawn at single width).
        TerminalScreen* s = screen(user);
        if (now->doublewidth && !before->doublewidth) {
            s->erase(VTermRect{row, row + 1, s->columns_ / 2, s->columns_}, false);
        }
        return 1;
    }

    static const VTermStateCallbacks state;
};

const VTermStateCallbacks TerminalScreen::Callbacks::state{
    &Callbacks::putGlyph,   &Callbacks::moveCursor,  &Callbacks::scrollRect, &Callbacks::moveRect,
    &Callbacks::erase,      &Callbacks::initPen,     &Callbacks::setPenAttr, &Callbacks::setTermProp,
    &Callbacks::bell,       &Callbacks::resize,      &Callbacks::setLineInfo};

TerminalScreen::TerminalScreen(int rows, int columns, TerminalScrollback& scrollback)
    : scrollback_(scrollback),
      vt_(vterm_new(std::max(1, rows), std::max(1, columns))),
      state_(vterm_obtain_state(vt_)),
      rows_(std::max(1, rows)),
      columns_(std::max(1, columns)) {
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &TerminalScreen::output, this);
    allocate(primary_, rows_, columns_);
    damagedRows_.assign(static_cast<std::size_t>(rows_), 1);
    damaged_ = true;
    vterm_state_set_callbacks(state_, &Callbacks::state, this);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt_); }

void TerminalScreen::allocate(Buffer& buffer, int rows, int columns) {
    buffer.cells.assign(static_cast<std::size_t>(rows) * columns, ScreenCell::blank());
    buffer.marks.assign(static_cast<std::size_t>(rows), LineMarks());
    buffer.order.resize(static_cast<std::size_t>(rows));
    std::iota(buffer.order.begin(), buffer.order.end(), 0);
}

LineView TerminalScreen::line(int row) const noexcept {
    return LineView{std::span<const ScreenCell>(rowCells(row), static_cast<std::size_t>(columns_)), &rowMarks(row)};
}

const ScreenCell& TerminalScreen::cell(int row, int col) const noexcept { return rowCells(row)[col]; }

void TerminalScreen::setOutput(Output output, void* user) noexcept {
    output_ = output;
    outputUser_ = user;
}

void TerminalScreen::output(const char* bytes, std::size_t length, void* user) {
    auto* screen = static_cast<TerminalScreen*>(user);
    if (screen->answer_ != nullptr) screen->answer_->append(bytes, length);
    else if (screen->output_ != nullptr) screen->output_(bytes, length, screen->outputUser_);
}

std::string TerminalScreen::answerTo(std::string_view bytes) {
    std::string answer;
    answer_ = &answer;
    input(bytes.data(), bytes.size());
    answer_ = nullptr;
    return answer;
}

void TerminalScreen::write(const char* bytes, std::size_t length) {
    std::size_t at = 0;
    std::size_t done = 0;
    while (const std::optional<TerminalSequenceScan::Stop> stop = scan_.next(bytes, length, at)) {
        if (stop->kind == TerminalSequenceScan::Kind::CursorReport) {
            const std::size_t start = std::max(done, stop->start);
            input(bytes + done, start - done);
            reportCursor(std::string_view(bytes + start, stop->end - start));
        } else {
            input(bytes + done, stop->end - done);
            complete(*stop);
        }
        done = stop->end;
    }
    input(bytes + done, length - done);
}

void TerminalScreen::complete(const TerminalSequenceScan::Stop& stop) {
    using Kind = TerminalSequenceScan::Kind;
    pen_.attrs = scan_.concealed() ? (pen_.attrs | ScreenCell::Conceal) : (pen_.attrs & ~ScreenCell::Conceal);
    switch (stop.kind) {
    case Kind::SaveCursor:
        savedOnPrimary_ = stop.screenSwitch || active_ == &primary_;
        vterm_state_get_cursorpos(state_, &savedCursor_);
        primaryMovedSinceSave_ = 0;
        break;
    case Kind::RestoreCursor: restoreCursor(stop); break;
    case Kind::Reset:
        savedOnPrimary_ = true;
        primaryMovedSinceSave_ = 0;
        // libvterm's reset keeps the mouse reports as they were.
        input(std::string_view("\x1b[?1000l\x1b[?1006l"));
        break;
    // Mode 9 reports what mode 1000 reports, presses alone: libvterm
    // encodes them in mode 1000 and the view leaves out the releases.
    case Kind::ClickMouseOn: input(std::string_view("\x1b[?1000h")); break;
    case Kind::ClickMouseOff: input(std::string_view("\x1b[?1000l")); break;
    default: break;
    }
}

void TerminalScreen::restoreCursor(const TerminalSequenceScan::Stop& stop) {
    // libvterm restores the cursor and the pen, not the character sets.
    const Charsets& saved = scan_.charsets();
    std::string repair;
    for (std::size_t g = 0; g < saved.g.size(); ++g) {
        if (stop.before.g[g] == saved.g[g]) continue;
        repair += '\x1b';
        repair += static_cast<char>('(' + g);
        repair += saved.g[g];
    }
    if (stop.before.gl != saved.gl) repair += lockingShiftsGL[saved.gl & 3];
    if (stop.before.gr != saved.gr) repair += lockingShiftsGR[saved.gr & 3];
    // The cursor goes back to its line where resizes moved the primary
    // screen's lines since it was saved.
    if (savedOnPrimary_ && active_ == &primary_ && primaryMovedSinceSave_ != 0) {
        VTermPos now;
        vterm_state_get_cursorpos(state_, &now);
        const int rows = std::clamp(savedCursor_.row + primaryMovedSinceSave_, 0, rows_ - 1) - now.row;
        if (rows != 0) repair += "\x1b[" + std::to_string(std::abs(rows)) + (rows < 0 ? 'A' : 'B');
    }
    input(repair);
}

void TerminalScreen::reportCursor(std::string_view query) {
    std::string report = answerTo(query);
    // libvterm counts the report from the screen's corner; in origin mode
    // it counts from the margins' corner, as the cursor's addresses do.
    if (!report.empty() && answerTo("\x1b[?6$p") == "\x1b[?6;1$y") {
        const int top = firstMargin(answerTo("\x1bP$qr\x1b\\"));
        const int left = answerTo("\x1b[?69$p") == "\x1b[?69;1$y" ? firstMargin(answerTo("\x1bP$qs\x1b\\")) : 1;
        report = movedReport(report, top - 1, left - 1);
    }
    if (output_ != nullptr && !report.empty()) output_(report.data(), report.size(), outputUser_);
}

void TerminalScreen::mouseMove(int row, int col, VTermModifier mod) {
    vterm_mouse_move(vt_, row, col, mouseClicksOnly() ? VTERM_MOD_NONE : mod);
}

void TerminalScreen::mouseButton(int button, bool pressed, VTermModifier mod) {
    if (!mouseClicksOnly()) {
        vterm_mouse_button(vt_, button, pressed, mod);
    } else if (pressed) {
        vterm_mouse_button(vt_, button, true, VTERM_MOD_NONE);
    } else {
        // libvterm reports a press only for a button it knows is up: it
        // hears the release, the program does not.
        std::string dropped;
        answer_ = &dropped;
        vterm_mouse_button(vt_, button, false, VTERM_MOD_NONE);
        answer_ = nullptr;
    }
}

template <typename F>
void TerminalScreen::onPrimary(F&& f) {
    Buffer* shown = active_;
    active_ = &primary_;
    f();
    active_ = shown;
}

void TerminalScreen::primaryMoved(int rows) noexcept {
    primaryMovedSinceSave_ += rows;
    if (active_ != &primary_) primaryCursorRow_ += rows;
}

void TerminalScreen::resize(int rows, int columns) {
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == rows_ && columns == columns_) return;
    // libvterm's state resizes itself and calls resizeGrid.
    vterm_set_size(vt_, rows, columns);
}

void TerminalScreen::damageRows(int start, int end) noexcept {
    start = std::max(0, start);
    end = std::min(rows_, end);
    if (start >= end) return;
    std::fill(damagedRows_.begin() + start, damagedRows_.begin() + end, std::uint8_t{1});
    damaged_ = true;
}

void TerminalScreen::clearDamage() noexcept {
    if (!damaged_) return;
    std::fill(damagedRows_.begin(), damagedRows_.end(), std::uint8_t{0});
    damaged_ = false;
}

ScreenCell TerminalScreen::eraseCell() const noexcept {
    // Erased cells take the current background (and foreground), nothing else.
    ScreenCell cell;
    cell.fg = pen_.fg;
    cell.bg = pen_.bg;
    return cell;
}

void TerminalScreen::blankRow(int row, const ScreenCell& blank) {
    const auto sameCell = [](const ScreenCell& a, const ScreenCell& b) {
        return std::memcmp(&a, &b, sizeof(ScreenCell)) == 0;
    };
    if (blankRow_.size() != static_cast<std::size_t>(columns_) || !sameCell(blankRowFor_, blank)) {
        blankRow_.assign(static_cast<std::size_t>(columns_), blank);
        blankRowFor_ = blank;
    }
    std::memcpy(rowCells(row), blankRow_.data(), blankRow_.size() * sizeof(ScreenCell));
    rowMarks(row).clear();
}

void TerminalScreen::dropMarks(int row, int from, int to) {
    LineMarks& marks = rowMarks(row);
    if (marks.empty()) return;
    ScreenCell* cells = rowCells(row);
    std::erase_if(marks, [&](const CellMarks& m) {
        if (m.col < from || m.col >= to) return false;
        cells[m.col].attrs &= ~ScreenCell::Marks;
        return true;
    });
}

void TerminalScreen::blankKeepingColours(ScreenCell* cells, int row, int col) {
    ScreenCell& cell = cells[col];
    if (cell.attrs & ScreenCell::Marks) dropMarks(row, col, col + 1);
    cell.ch = 0;
    cell.attrs = 0;
}

// Where a change ends between col - 1 and col, a wide character may have
// lost one of its halves: the other half becomes a blank.
void TerminalScreen::repairWideAt(int row, int col) {
    ScreenCell* cells = rowCells(row);
    if (col >= 0 && col < columns_ && cells[col].isTail() && (col == 0 || !cells[col - 1].isWide())) {
        blankKeepingColours(cells, row, col);
    }
    if (col > 0 && col <= columns_ && cells[col - 1].isWide() && (col == columns_ || !cells[col].isTail())) {
        blankKeepingColours(cells, row, col - 1);
    }
}

bool TerminalScreen::rowIsEmpty(int row) const noexcept {
    const ScreenCell* cells = rowCells(row);
    return std::all_of(cells, cells + columns_, [](const ScreenCell& c) { return c.ch == 0; });
}

void TerminalScreen::erase(VTermRect rect, bool selective) {
    const int top = std::max(0, rect.start_row);
    const int bottom = std::min(rows_, rect.end_row);
    const int left = std::max(0, rect.start_col);
    const int right = std::min(columns_, rect.end_col);
    if (top >= bottom || left >= right) return;
    const ScreenCell blank = eraseCell();
    for (int row = top; row < bottom; ++row) {
        ScreenCell* cells = rowCells(row);
        if (selective) {
            for (int col = left; col < right; ++col) {
                if (cells[col].attrs & ScreenCell::Protected) continue;
                if (cells[col].attrs & ScreenCell::Marks) dropMarks(row, col, col + 1);
                cells[col] = blank;
            }
        } else {
            dropMarks(row, left, right);
            std::fill(cells + left, cells + right, blank);
        }
        repairWideAt(row, left);
        repairWideAt(row, right);
    }
    damageRows(top, bottom);
}

bool TerminalScreen::scrollRows(VTermRect rect, int downward) {
    const int top = std::max(0, rect.start_row);
    const int bottom = std::min(rows_, rect.end_row);
    if (top >= bottom || downward == 0) return true;
    const int n = std::min(std::abs(downward), bottom - top);
    const ScreenCell blank = eraseCell();
    auto first = active_->order.begin();
    if (downward > 0) {
        // Lines leaving the top of the primary screen are kept.
        if (top == 0 && active_ == &primary_) {
            for (int row = 0; row < n; ++row) scrollback_.push(rowCells(row), columns_, rowMarks(row));
        }
        std::rotate(first + top, first + top + n, first + bottom);
        for (int row = bottom - n; row < bottom; ++row) blankRow(row, blank);
    } else {
        std::rotate(first + top, first + bottom - n, first + bottom);
        for (int row = top; row < top + n; ++row) blankRow(row, blank);
    }
    damageRows(top, bottom);
    return true;
}

void TerminalScreen::moveRect(VTermRect dest, VTermRect src) {
    const int height = dest.end_row - dest.start_row;
    const int width = dest.end_col - dest.start_col;
    if (height <= 0 || width <= 0 || src.end_row - src.start_row != height || src.end_col - src.start_col != width) {
        return;
    }
    const auto inside = [this](const VTermRect& r) {
        return r.start_row >= 0 && r.end_row <= rows_ && r.start_col >= 0 && r.end_col <= columns_;
    };
    if (!inside(dest) || !inside(src)) return;

    const auto moveRow = [&](int i) {
        const int to = dest.start_row + i;
        const int from = src.start_row + i;
        std::memmove(rowCells(to) + dest.start_col, rowCells(from) + src.start_col, width * sizeof(ScreenCell));
        LineMarks& toMarks = rowMarks(to);
        const LineMarks& fromMarks = rowMarks(from);
        if (!toMarks.empty() || !fromMarks.empty()) {
            LineMarks moved;
            for (const CellMarks& m : fromMarks) {
                if (m.col >= src.start_col && m.col < src.end_col) {
                    moved.push_back({m.col - src.start_col + dest.start_col, m.marks});
                }
            }
            std::erase_if(toMarks, [&](const CellMarks& m) { return m.col >= dest.start_col && m.col < dest.end_col; });
            toMarks.insert(toMarks.end(), moved.begin(), moved.end());
        }
        repairWideAt(to, dest.start_col);
        repairWideAt(to, dest.end_col);
    };
    // Rows in the order that reads each source row before it is overwritten.
    if (src.start_row >= dest.start_row) {
        for (int i = 0; i < height; ++i) moveRow(i);
    } else {
        for (int i = height - 1; i >= 0; --i) moveRow(i);
    }
    damageRows(dest.start_row, dest.end_row);
}

void TerminalScreen::resizeBuffer(Buffer& buffer, int rows, int columns) const {
    Buffer resized;
    allocate(resized, rows, columns);
    const int keptRows = std::min(rows, rows_);
    const int keptColumns = std::min(columns, columns_);
    for (int row = 0; row < keptRows; ++row) {
        const int slot = buffer.order[row];
        const ScreenCell* from = buffer.cells.data() + static_cast<std::size_t>(slot) * columns_;
        ScreenCell* to = resized.cells.data() + static_cast<std::size_t>(row) * columns;
        std::copy_n(from, keptColumns, to);
        // A wide character cut in half by the new right edge goes.
        if (to[keptColumns - 1].isWide() && keptColumns == columns) {
            to[keptColumns - 1].ch = 0;
            to[keptColumns - 1].attrs = 0;
        }
        for (CellMarks& m : buffer.marks[slot]) {
            if (m.col < keptColumns && (to[m.col].attrs & ScreenCell::Marks)) resized.marks[row].push_back(std::move(m));
        }
    }
    buffer = std::move(resized);
}

void TerminalScreen::resizeGrid(int rows, int columns, VTermPos& delta) {
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    const bool primaryShown = active_ == &primary_;
    const int oldRows = rows_;
    // The primary screen is resized the same way whichever screen is shown,
    // so a program on the alternate screen finds the shell's lines whole.
    if (rows < oldRows) {
        int cursorRow = primaryCursorRow_;
        if (primaryShown) {
            VTermPos cursor;
            vterm_state_get_cursorpos(state_, &cursor);
            cursorRow = cursor.row;
        }
        // Rows below the new bottom that hold something (or the cursor)
        // push the top of the screen into the scrollback.
        onPrimary([&] {
            int row = oldRows - 1;
            for (; row >= rows; --row) {
                if (!rowIsEmpty(row) || cursorRow == row) break;
            }
            const int pushed = row + 1 - rows;
            if (pushed > 0) {
                scrollRows(VTermRect{0, oldRows, 0, columns_}, pushed);
                primaryMoved(-pushed);
                if (primaryShown) delta.row -= pushed;
            }
        });
    }

    resizeBuffer(primary_, rows, columns);
    if (!alt_.order.empty()) resizeBuffer(alt_, rows, columns);
    rows_ = rows;
    columns_ = columns;
    damagedRows_.assign(static_cast<std::size_t>(rows_), 1);
    damaged_ = true;

    if (rows > oldRows) {
        // A taller screen takes back the newest lines of the scrollback.
        onPrimary([&] {
            for (int n = rows - oldRows; n > 0 && scrollback_.count() > 0; --n) {
                scrollRows(VTermRect{0, rows_, 0, columns_}, -1);
                scrollback_.popNewest(rowCells(0), columns_, rowMarks(0), ScreenCell::blank());
                primaryMoved(1);
                if (primaryShown) ++delta.row;
            }
        });
    }
    cursor_.row = std::min(cursor_.row, rows_ - 1);
    cursor_.col = std::min(cursor_.col, columns_ - 1);
    primaryCursorRow_ = std::clamp(primaryCursorRow_, 0, rows_ - 1);
}

void TerminalScreen::setProp(VTermProp prop, const VTermValue& value) {
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        cursorVisible_ = value.boolean != 0;
        damageRows(cursor_.row, cursor_.row + 1);
        break;
    case VTERM_PROP_CURSORSHAPE:
        cursorShape_ = value.number;
        damageRows(cursor_.row, cursor_.row + 1);
        break;
    case VTERM_PROP_ALTSCREEN: {
        Buffer* target = value.boolean ? &alt_ : &primary_;
        if (target == active_) break;
        if (target == &alt_ && alt_.order.empty()) allocate(alt_, rows_, columns_);
        if (target == &alt_) primaryCursorRow_ = cursor_.row;
        active_ = target;
        ++screenSwitches_;
        damageAll();
        break;
    }
    case VTERM_PROP_REVERSE:
        reverseVideo_ = value.boolean != 0;
        damageAll();
        break;
    case VTERM_PROP_MOUSE: mouseMode_ = value.number; break;
    default:
        // Titles, icon names and blinking are not shown.
        break;
    }
}

void TerminalScreen::setPenAttr(VTermAttr attr, const VTermValue& value) {
    const auto setFlag = [this](std::uint16_t flag, bool on) {
        pen_.attrs = on ? (pen_.attrs | flag) : (pen_.attrs & ~flag);
    };
    switch (attr) {
    case VTERM_ATTR_BOLD: setFlag(ScreenCell::Bold, value.boolean != 0); break;
    case VTERM_ATTR_ITALIC: setFlag(ScreenCell::Italic, value.boolean != 0); break;
    case VTERM_ATTR_BLINK: setFlag(ScreenCell::Blink, value.boolean != 0); break;
    case VTERM_ATTR_REVERSE: setFlag(ScreenCell::Reverse, value.boolean != 0); break;
    case VTERM_ATTR_STRIKE: setFlag(ScreenCell::Strike, value.boolean != 0); break;
    case VTERM_ATTR_UNDERLINE:
        pen_.attrs = static_cast<std::uint16_t>((pen_.attrs & ~ScreenCell::UnderlineMask) |
                                                ((value.number & 3) << ScreenCell::UnderlineShift));
        break;
    case VTERM_ATTR_FOREGROUND: pen_.fg = value.color; break;
    case VTERM_ATTR_BACKGROUND: pen_.bg = value.color; break;
    default:
        // Alternative fonts are not shown.
        break;
    }
}

}  // namespace orrindel
