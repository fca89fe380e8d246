/*
 * Runs terminal output through a byte-wise state machine that keeps a little state and reports the
 * sequences that matter as stops. next() drives it: escapeFinal() handles the byte that completes
 * an escape or opens a CSI sequence or string, and csiByte() collects parameters until
 * dispatchCsi() passes them to sgr() or decMode(). State is updated first, then a stop is queued
 * through push() and returned by next(), one per call. Since progress lives in members, blocks
 * must come in order, each read until next() returns nothing.
 */
#include <app/terminal/TerminalSequenceScan.hpp>

#include <algorithm>

namespace orrindel {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
constexpr char kCan = 0x18;
constexpr char kSub = 0x1a;
constexpr char kShiftOut = 0x0e;
constexpr char kShiftIn = 0x0f;
// Applied after each digit, so the next step reaches at most 99999 * 10 + 9 = 999999 and cannot
// overflow an int, however many digits arrive.
constexpr int kMaxParamValue = 99999;

// The bytes that matter outside a sequence: ESC, and SO and SI, which
// change the character set in use.
constexpr std::array<bool, 256> groundStops = [] {
    // Indexed through unsigned char, since a plain char of 0x80 or more may be negative and would
    // fall outside the table.
    std::array<bool, 256> stops{};
    stops[static_cast<unsigned char>(kEsc)] = true;
    stops[static_cast<unsigned char>(kShiftOut)] = true;
    stops[static_cast<unsigned char>(kShiftIn)] = true;
    return stops;
}();

// CAN and SUB break off a sequence or string: the scan returns to ground without a stop for it.
bool cancels(char c) { return c == kCan || c == kSub; }

}  // namespace

std::optional<TerminalSequenceScan::Stop> TerminalSequenceScan::next(const char* bytes, std::size_t length,
                                                                      std::size_t& at) {
    // Stops left from the last sequence go out before another byte is read. `at` already stands
    // behind that sequence, so it does not move for them.
    if (pendingNext_ < pendingCount_) return pending_[pendingNext_++];
    pendingCount_ = 0;
    pendingNext_ = 0;
    // A sequence still open when a block starts began in an earlier one.
    if (at == 0) sequenceStart_ = 0;

    while (at < length) {
        switch (state_) {
        case State::Ground: {
            while (at < length && !groundStops[static_cast<unsigned char>(bytes[at])]) ++at;
            if (at == length) return std::nullopt;
            const char c = bytes[at++];
            if (c == kEsc) startEscape(at - 1);
            else control(c);
            break;
        }
        case State::Escape: {
            const char c = bytes[at++];
            // An ESC inside an unfinished sequence abandons it and starts a new one, here, after
            // intermediates and within a CSI sequence.
            if (c == kEsc) startEscape(at - 1);
            else if (cancels(c)) state_ = State::Ground;
            else if (c < 0x20) control(c);
            else if (c < 0x30) {
                escapeIntermediate_ = c;
                escapeIntermediates_ = 1;
                state_ = State::EscapeIntermediate;
            } else if (c < 0x7f) escapeFinal(c, at);
            break;
        }
        case State::EscapeIntermediate: {
            const char c = bytes[at++];
            if (c == kEsc) startEscape(at - 1);
            else if (cancels(c)) state_ = State::Ground;
            else if (c < 0x20) control(c);
            else if (c < 0x30) ++escapeIntermediates_;
            else if (c < 0x7f) {
                // With two or more intermediates the final byte still ends the sequence but
                // designates nothing.
                state_ = State::Ground;
                // A set designated as G0 to G3 (ESC ( F, ESC ) F, ESC * F, ESC + F).
                if (escapeIntermediates_ == 1 && escapeIntermediate_ >= '(' && escapeIntermediate_ <= '+') {
                    // The codes from '(' to '+' are consecutive: ESC ) 0 gives index 1, so G1
                    // becomes '0'.
                    charsets_.g[static_cast<std::size_t>(escapeIntermediate_ - '(')] = c;
                }
            }
            break;
        }
        case State::Csi: {
            const char c = bytes[at++];
            csiByte(c, at);
            break;
        }
        case State::String: {
            // Strings (titles, device controls) run until BEL or ST.
            while (at < length) {
                const char c = bytes[at++];
                if (c == kBel || cancels(c)) {
                    state_ = State::Ground;
                    break;
                }
                // This may be the first half of ST or the start of a new sequence. The next byte
                // decides, and it may come only in the next block.
                if (c == kEsc) {
                    state_ = State::StringEscape;
                    break;
                }
            }
            break;
        }
        case State::StringEscape:
            // The byte is consumed only if it completes ST. Otherwise the Escape state reads it
            // again as the first byte after the ESC, which lies in the previous block when `at` is
            // 0.
            if (bytes[at] == '\\') {
                ++at;
                state_ = State::Ground;
            } else {
                // The ESC ended the string and starts a sequence of its own.
                startEscape(at == 0 ? 0 : at - 1);
            }
            break;
        }
        // The rest wait for later calls: CSI ? 9 ; 1048 h returns ClickMouseOn now and SaveCursor
        // next. By then charsets() and concealed() already show the state after the whole
        // sequence.
        if (pendingCount_ > 0) {
            pendingNext_ = 1;
            return pending_[0];
        }
    }
    return std::nullopt;
}

void TerminalSequenceScan::startEscape(std::size_t at) {
    state_ = State::Escape;
    sequenceStart_ = at;
}

// Leaves state_ alone, so a sequence interrupted by SO or SI continues afterwards. Other control
// bytes have no effect here.
void TerminalSequenceScan::control(char c) {
    if (c == kShiftOut) charsets_.gl = 1;
    else if (c == kShiftIn) charsets_.gl = 0;
}

void TerminalSequenceScan::escapeFinal(char c, std::size_t end) {
    state_ = State::Ground;
    switch (c) {
    case '[':
        state_ = State::Csi;
        leader_ = 0;
        intermediate_ = 0;
        // Starting with one missing parameter lets CSI m without numbers reach sgr() as a single
        // value, read there as 0.
        paramCount_ = 1;
        params_[0] = -1;
        subParam_[0] = false;
        break;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_': state_ = State::String; break;
    case '7': saveCursor(false, end); break;
    case '8': restoreCursor(false, end); break;
    case 'c':
        charsets_ = {};
        savedCharsets_ = {};
        concealed_ = false;
        savedConcealed_ = false;
        clickMouse_ = false;
        push(Kind::Reset, end);
        break;
    // The shifts change only which set GL or GR invokes and push no stop; callers see them through
    // charsets().
    case 'n': charsets_.gl = 2; break;
    case 'o': charsets_.gl = 3; break;
    case '~': charsets_.gr = 1; break;
    case '}': charsets_.gr = 2; break;
    case '|': charsets_.gr = 3; break;
    default: break;
    }
}

void TerminalSequenceScan::csiByte(char c, std::size_t end) {
    if (c == kEsc) {
        startEscape(end - 1);
    } else if (cancels(c)) {
        state_ = State::Ground;
    } else if (c < 0x20) {
        control(c);  // executed in the middle of the sequence
    } else if (c >= '0' && c <= '9') {
        int& value = params_[static_cast<std::size_t>(paramCount_ - 1)];
        // max() turns the -1 of a missing parameter into 0 first: the digits 1 and 0 give 1, then
        // 10.
        value = std::min(kMaxParamValue, std::max(0, value) * 10 + (c - '0'));
    } else if (c == ';' || c == ':') {
        // Beyond kMaxParams no parameter is opened, which keeps the indices inside both arrays.
        if (paramCount_ < kMaxParams) {
            params_[static_cast<std::size_t>(paramCount_)] = -1;
            subParam_[static_cast<std::size_t>(paramCount_)] = c == ':';
            ++paramCount_;
        }
    } else if (c >= '<' && c <= '?') {
        // A leader such as '?' counts only ahead of the first digit or separator.
        if (paramCount_ == 1 && params_[0] < 0 && leader_ == 0) leader_ = c;
    } else if (c >= 0x20 && c < 0x30) {
        if (intermediate_ == 0) intermediate_ = c;
    } else if (c >= 0x40 && c < 0x7f) {
        state_ = State::Ground;
        dispatchCsi(c, end);
    }
}

void TerminalSequenceScan::dispatchCsi(char final, std::size_t end) {
    if (leader_ == 0 && intermediate_ == 0 && final == 'm') {
        // Only the net change counts: CSI 8 ; 28 m on visible text conceals and reveals again, so
        // no stop is pushed.
        const bool before = concealed_;
        sgr();
        if (concealed_ != before) push(Kind::Conceal, end);
    } else if (leader_ == '?' && intermediate_ == 0 && (final == 'h' || final == 'l')) {
        decMode(final == 'h', end);
    } else if ((leader_ == 0 || leader_ == '?') && intermediate_ == 0 && final == 'n' && params_[0] == 6) {
        push(Kind::CursorReport, end);
    } else if (leader_ == 0 && intermediate_ == '!' && final == 'p') {
        // A soft reset (DECSTR) resets the rendition.
        if (concealed_) {
            concealed_ = false;
            push(Kind::Conceal, end);
        }
    }
}

void TerminalSequenceScan::sgr() {
    for (int i = 0; i < paramCount_; ++i) {
        if (subParam_[static_cast<std::size_t>(i)]) continue;
        const int value = std::max(0, params_[static_cast<std::size_t>(i)]);
        if (value == 0 || value == 28) {
            concealed_ = false;
        } else if (value == 8) {
            concealed_ = true;
        } else if ((value == 38 || value == 48 || value == 58) && i + 1 < paramCount_ &&
                   !subParam_[static_cast<std::size_t>(i + 1)]) {
            // An extended colour's own numbers are no renditions: 5;index
            // or 2;red;green;blue.
            const int kind = params_[static_cast<std::size_t>(i + 1)];
            // The loop's own ++i completes the skip: in 38;5;8 i goes from 0 to 2, then 3, so the
            // colour index 8 is not taken for concealment.
            i += kind == 5 ? 2 : kind == 2 ? 4 : 1;
        }
    }
}

void TerminalSequenceScan::decMode(bool set, std::size_t end) {
    for (int i = 0; i < paramCount_; ++i) {
        if (subParam_[static_cast<std::size_t>(i)]) continue;
        switch (params_[static_cast<std::size_t>(i)]) {
        case 9:
            if (set) {
                clickMouse_ = true;
                push(Kind::ClickMouseOn, end);
            } else if (clickMouse_) {
                clickMouse_ = false;
                push(Kind::ClickMouseOff, end);
            }
            break;
        case 1000:
        case 1002:
        case 1003:
            // Setting and resetting these modes both end mode 9, so `set` is not consulted.
            if (clickMouse_) {
                clickMouse_ = false;
                push(Kind::ClickMouseEnd, end);
            }
            break;
        case 1048: set ? saveCursor(false, end) : restoreCursor(false, end); break;
        case 1049: set ? saveCursor(true, end) : restoreCursor(true, end); break;
        default: break;
        }
    }
}

void TerminalSequenceScan::saveCursor(bool screenSwitch, std::size_t end) {
    // One slot serves DECSC and modes 1048 and 1049, so the latest save wins. Restoring without a
    // save gives the defaults.
    savedCharsets_ = charsets_;
    savedConcealed_ = concealed_;
    push(Kind::SaveCursor, end, screenSwitch);
}

void TerminalSequenceScan::restoreCursor(bool screenSwitch, std::size_t end) {
    // Copied before the overwrite, as the stop is read only after charsets_ has changed.
    const Charsets before = charsets_;
    charsets_ = savedCharsets_;
    concealed_ = savedConcealed_;
    push(Kind::RestoreCursor, end, screenSwitch, before);
}

void TerminalSequenceScan::push(Kind kind, std::size_t end, bool screenSwitch, const Charsets& before) {
    if (pendingCount_ == kMaxPending) return;
    pending_[static_cast<std::size_t>(pendingCount_++)] = Stop{kind, sequenceStart_, end, screenSwitch, before};
}

}  // namespace orrindel
