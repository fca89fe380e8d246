#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orrindel {

// The character sets in use: the final byte of the set designated as G0 to
// G3 ('B' ASCII, '0' line drawing, …) and which of them GL and GR invoke.
struct Charsets {
    std::array<char, 4> g{'B', 'B', 'B', 'B'};
    std::uint8_t gl = 0;
    std::uint8_t gr = 1;

    bool operator==(const Charsets&) const = default;
};

// Reads the program's output beside libvterm for what libvterm 0.1.4 leaves
// out: concealed text (SGR 8), the character sets a saved cursor keeps
// (DECSC/DECRC), X10 mouse reporting (mode 9) and the cursor report in
// origin mode. It keeps the state those need and stops at every sequence
// whose effect the screen completes at that point of the output; it never
// changes the bytes, which go to libvterm as they are.
//
// A sequence may be split across blocks: the scan keeps its place between
// calls. Output without escape sequences costs one table look-up a byte.
class TerminalSequenceScan {
public:
    enum class Kind : std::uint8_t {
        Conceal,        // concealed() changed
        SaveCursor,     // DECSC, or the save of mode 1048/1049
        RestoreCursor,  // DECRC, or the restore of mode 1048/1049
        Reset,          // RIS: every kept state is back at its start
        CursorReport,   // CPR or DECXCPR asked
        ClickMouseOn,   // mode 9 set: report presses only
        ClickMouseOff,  // mode 9 reset
        ClickMouseEnd,  // another mouse mode replaced mode 9
    };
    struct Stop {
        Kind kind = Kind::Reset;
        std::size_t start = 0;  // where the sequence begins in this block; 0 when it began in an earlier one
        std::size_t end = 0;    // just past its last byte
        // SaveCursor and RestoreCursor: part of the switch between screens
        // (1049), whose saved cursor belongs to the primary screen.
        bool screenSwitch = false;
        Charsets before;  // RestoreCursor: the sets in use until then
    };

    // The next stop in bytes[at, length), `at` moved just past it; none,
    // with `at` at `length`, when the rest of the block holds no stop. A new
    // block starts at 0.
    std::optional<Stop> next(const char* bytes, std::size_t length, std::size_t& at);

    const Charsets& charsets() const noexcept { return charsets_; }
    bool concealed() const noexcept { return concealed_; }
    bool clickMouse() const noexcept { return clickMouse_; }

private:
    enum class State : std::uint8_t { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };
    static constexpr int kMaxParams = 32;
    static constexpr int kMaxPending = 4;

    void startEscape(std::size_t at);
    void escapeFinal(char c, std::size_t end);
    void csiByte(char c, std::size_t end);
    void dispatchCsi(char final, std::size_t end);
    void sgr();
    void decMode(bool set, std::size_t end);
    void saveCursor(bool screenSwitch, std::size_t end);
    void restoreCursor(bool screenSwitch, std::size_t end);
    void push(Kind kind, std::size_t end, bool screenSwitch = false, const Charsets& before = {});
    void control(char c);

    State state_ = State::Ground;
    std::size_t sequenceStart_ = 0;
    char escapeIntermediate_ = 0;
    int escapeIntermediates_ = 0;

    // The CSI sequence being read; a missing parameter is -1.
    char leader_ = 0;
    char intermediate_ = 0;
    int paramCount_ = 0;
    std::array<int, kMaxParams> params_{};
    std::array<bool, kMaxParams> subParam_{};  // introduced by ':', part of the one before

    Charsets charsets_;
    Charsets savedCharsets_;
    bool concealed_ = false;
    bool savedConcealed_ = false;
    bool clickMouse_ = false;

    // Stops found at the same place, handed out in order.
    std::array<Stop, kMaxPending> pending_{};
    int pendingCount_ = 0;
    int pendingNext_ = 0;
};

}  // namespace orrindel
