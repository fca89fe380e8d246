#include <app/terminal/TerminalScrollback.hpp>

#include <algorithm>
#include <utility>

namespace orrindel {

namespace {

bool isBlank(const VTermScreenCell& cell) {
    return cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse &&
           !cell.attrs.underline && !cell.attrs.strike;
}

}  // namespace

TerminalScrollback::TerminalScrollback(int capacity) : capacity_(std::max(0, capacity)) {}

void TerminalScrollback::setCapacity(int capacity) {
    capacity = std::max(0, capacity);
    if (capacity == capacity_) return;
    if (count_ > static_cast<std::size_t>(capacity)) dropOldest(count_ - capacity);
    // Lay the ring out from index 0 again at its new size.
    std::vector<Line> kept;
    kept.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) kept.push_back(std::move(slot(i)));
    lines_ = std::move(kept);
    head_ = 0;
    capacity_ = capacity;
}

void TerminalScrollback::dropOldest(std::size_t n) {
    n = std::min(n, count_);
    for (std::size_t i = 0; i < n; ++i) {
        Line& line = slot(0);
        line.cells.clear();
        line.extra.clear();
        head_ = (head_ + 1) % lines_.size();
        --count_;
        ++dropped_;
    }
}

void TerminalScrollback::push(int cols, const VTermScreenCell* cells) {
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    if (count_ == static_cast<std::size_t>(capacity_)) dropOldest(1);
    // Until the ring has all its slots, the lines sit in order from slot 0.
    if (lines_.size() < static_cast<std::size_t>(capacity_) && count_ == lines_.size()) lines_.emplace_back();
    Line& line = slot(count_);
    ++count_;

    int length = cols;
    while (length > 0 && isBlank(cells[length - 1])) --length;
    line.extra.clear();
    line.cells.resize(static_cast<std::size_t>(length));
    Cell* to = line.cells.data();
    for (int col = 0; col < length; ++col) {
        const VTermScreenCell& cell = cells[col];
        to[col] = Cell{cell.chars[0], cell.fg, cell.bg, cell.attrs, static_cast<std::int8_t>(cell.width)};
        if (cell.chars[0] != 0 && cell.chars[0] != static_cast<uint32_t>(-1) && cell.chars[1] != 0) {
            std::u32string more;
            for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) more.push_back(cell.chars[i]);
            line.extra.emplace_back(col, std::move(more));
        }
    }
}

void TerminalScrollback::copyLine(int index, int cols, VTermScreenCell* cells, const VTermScreenCell& blank) const {
    const Line& line = slot(static_cast<std::size_t>(index));
    const int stored = std::min(cols, static_cast<int>(line.cells.size()));
    for (int col = 0; col < stored; ++col) {
        const Cell& from = line.cells[col];
        VTermScreenCell& to = cells[col];
        to = VTermScreenCell{};
        to.chars[0] = from.first;
        // libvterm steps through a line by cell widths: never hand it a 0.
        to.width = from.width == 2 ? 2 : 1;
        to.attrs = from.attrs;
        to.fg = from.fg;
        to.bg = from.bg;
    }
    for (int col = stored; col < cols; ++col) cells[col] = blank;
    for (const auto& [col, more] : line.extra) {
        if (col >= stored) continue;
        for (std::size_t i = 0; i < more.size() && i + 1 < VTERM_MAX_CHARS_PER_CELL; ++i) {
            cells[col].chars[i + 1] = more[i];
        }
    }
}

bool TerminalScrollback::popNewest(int cols, VTermScreenCell* cells, const VTermScreenCell& blank) {
    if (count_ == 0) return false;
    copyLine(static_cast<int>(count_ - 1), cols, cells, blank);
    Line& line = slot(count_ - 1);
    line.cells.clear();
    line.extra.clear();
    --count_;
    return true;
}

void TerminalScrollback::clear() {
    dropped_ += count_;
    lines_.clear();
    head_ = 0;
    count_ = 0;
}

}  // namespace orrindel
