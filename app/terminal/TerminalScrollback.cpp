#include <app/terminal/TerminalScrollback.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

namespace orrindel {

namespace {

// The cells of a line up to its last one that shows something.
int storedLength(const ScreenCell* cells, int cols) {
    int length = std::max(0, cols);
    if (length == 0 || !cells[length - 1].isPlainBlank()) return length;
    // The blanks at the end of a line are mostly copies of one erased cell,
    // compared whole first.
    const ScreenCell& last = cells[length - 1];
    while (length > 0 && std::memcmp(&cells[length - 1], &last, sizeof(ScreenCell)) == 0) --length;
    while (length > 0 && cells[length - 1].isPlainBlank()) --length;
    return length;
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
        line.marks.clear();
        head_ = (head_ + 1) % lines_.size();
        --count_;
        ++dropped_;
    }
}

void TerminalScrollback::push(const ScreenCell* cells, int cols, const LineMarks& marks) {
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    if (count_ == static_cast<std::size_t>(capacity_)) {
        // The oldest slot becomes the newest, its storage kept.
        head_ = (head_ + 1) % lines_.size();
        --count_;
        ++dropped_;
    }
    // Until the ring has all its slots, the lines sit in order from slot 0.
    if (lines_.size() < static_cast<std::size_t>(capacity_) && count_ == lines_.size()) lines_.emplace_back();
    Line& line = slot(count_);
    ++count_;

    const int length = storedLength(cells, cols);
    // A slot that outgrows its storage takes a whole row's worth at once, so
    // it does not grow again line after line.
    if (line.cells.capacity() < static_cast<std::size_t>(length)) line.cells.reserve(static_cast<std::size_t>(cols));
    line.cells.assign(cells, cells + length);
    if (marks.empty()) {
        line.marks.clear();
    } else {
        line.marks.clear();
        for (const CellMarks& m : marks) {
            if (m.col < length) line.marks.push_back(m);
        }
    }
}

LineView TerminalScrollback::line(int index) const {
    const Line& line = slot(static_cast<std::size_t>(index));
    return LineView{std::span<const ScreenCell>(line.cells), &line.marks};
}

bool TerminalScrollback::popNewest(ScreenCell* cells, int cols, LineMarks& marks, const ScreenCell& blank) {
    if (count_ == 0) return false;
    Line& line = slot(count_ - 1);
    const int stored = std::min(cols, static_cast<int>(line.cells.size()));
    std::copy_n(line.cells.begin(), stored, cells);
    std::fill(cells + stored, cells + cols, blank);
    // A wide character cut at the end of a narrower line leaves a blank.
    if (stored > 0 && stored == cols && cells[stored - 1].isWide()) {
        cells[stored - 1].ch = 0;
        cells[stored - 1].attrs = 0;
    }
    marks.clear();
    for (CellMarks& m : line.marks) {
        if (m.col < stored && cells[m.col].ch != 0) marks.push_back(std::move(m));
    }
    for (int col = 0; col < stored; ++col) {
        if (cells[col].attrs & ScreenCell::Marks && marksAt(marks, col) == nullptr) {
            cells[col].attrs &= ~ScreenCell::Marks;
        }
    }
    line.cells.clear();
    line.marks.clear();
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
