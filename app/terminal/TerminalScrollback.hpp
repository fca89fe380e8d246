#pragma once

#include <app/terminal/TerminalCells.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orrindel {

// The lines that scrolled off the top of a terminal's screen, oldest first,
// at most `capacity` of them: a ring that drops the oldest line to take a new
// one. Lines are kept compactly (trailing blank cells are not stored) and
// their slots are reused, so a full ring takes a line without allocating.
//
// Lines are also numbered for good: the oldest kept line has number
// dropped(), and a line keeps its number while newer lines arrive, so a
// position given by number (a selection) stays on its text.
class TerminalScrollback {
public:
    explicit TerminalScrollback(int capacity);

    int capacity() const noexcept { return capacity_; }
    // Below 0 counts as 0; the oldest lines go when there are more.
    void setCapacity(int capacity);

    int count() const noexcept { return static_cast<int>(count_); }
    std::uint64_t dropped() const noexcept { return dropped_; }

    // Takes a copy of the `cols` cells (and their marks) of a line leaving
    // the screen.
    void push(const ScreenCell* cells, int cols, const LineMarks& marks);
    // Moves the newest line back into `cells` (cols of them, past its stored
    // length filled with `blank`) and `marks`; false when there is none.
    bool popNewest(ScreenCell* cells, int cols, LineMarks& marks, const ScreenCell& blank);
    // Line `index` (0 = oldest), as stored; valid until the next change.
    LineView line(int index) const;

    void clear();

private:
    struct Line {
        std::vector<ScreenCell> cells;
        LineMarks marks;
    };

    Line& slot(std::size_t index) { return lines_[(head_ + index) % lines_.size()]; }
    const Line& slot(std::size_t index) const { return lines_[(head_ + index) % lines_.size()]; }
    void dropOldest(std::size_t n);

    int capacity_;
    std::vector<Line> lines_;  // grows up to capacity_, then reused as a ring
    std::size_t head_ = 0;     // index of the oldest line in lines_
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace orrindel
