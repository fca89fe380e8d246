/*
 * Shows a terminal in a widget: bytes given to feed go into a libvterm screen, and the rows they
 * change are repainted at a limited frame rate. Keys, pasted text and mouse events take the
 * opposite way, through libvterm or directly, and leave by sendToProgram to the delegate. Lines
 * carry absolute numbers that count on through the scrollback, so the scroll position and the
 * selection stay on their text while new output arrives. Whatever may push lines into the
 * scrollback must read firstScreenLine before it and hand that to followScrollback after it. Cell
 * sizes come from the font, and the grid's rows and columns from the cell size and the widget's
 * size.
 */
#include <app/terminal/TerminalView.hpp>

#include <app/platform/Shortcuts.hpp>
#include <app/terminal/TerminalKeys.hpp>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orrindel {

namespace {

// Room between the grid and the widget's edges.
constexpr int kPadding = 4;
// Lines one notch of a mouse wheel scrolls (a notch is 120 units).
constexpr int kWheelLinesPerNotch = 3;
// Output repaints at most this often; a flood (output that has kept coming
// without a pause for a while, whose lines pass faster than anyone reads)
// at half that rate, leaving the time to taking in more of it.
constexpr int kFrameMs = 16;
constexpr int kFloodFrameMs = 2 * kFrameMs;
// How long a run of output must have lasted to count as a flood, and the silence that ends a run.
// Chunks 20 ms apart turn into a flood after 150 ms and are then painted every 32 ms; a gap of 100
// ms starts the count again.
constexpr int kFloodAfterMs = 150;
constexpr int kFloodPauseMs = 100;

// xterm's first 16 colours, until a theme installs its own.
const std::array<QColor, 16> defaultAnsi{
    QColor(0x00, 0x00, 0x00), QColor(0xcd, 0x00, 0x00), QColor(0x00, 0xcd, 0x00), QColor(0xcd, 0xcd, 0x00),
    QColor(0x00, 0x00, 0xee), QColor(0xcd, 0x00, 0xcd), QColor(0x00, 0xcd, 0xcd), QColor(0xe5, 0xe5, 0xe5),
    QColor(0x7f, 0x7f, 0x7f), QColor(0xff, 0x00, 0x00), QColor(0x00, 0xff, 0x00), QColor(0xff, 0xff, 0x00),
    QColor(0x5c, 0x5c, 0xff), QColor(0xff, 0x00, 0xff), QColor(0x00, 0xff, 0xff), QColor(0xff, 0xff, 0xff)};

// Gives a plain RGB colour. The marks for "default foreground" and "default background" are not
// set here; libvterm adds them when the colour is installed as a default.
VTermColor vtermColor(const QColor& color) {
    VTermColor c;
    vterm_color_rgb(&c, static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                    static_cast<uint8_t>(color.blue()));
    return c;
}

// Only Shift, Alt and Ctrl have a counterpart in libvterm; Meta and the keypad flag are dropped.
VTermModifier modifiersOf(Qt::KeyboardModifiers mods) {
    int m = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier) m |= VTERM_MOD_SHIFT;
    if (mods & Qt::AltModifier) m |= VTERM_MOD_ALT;
    if (mods & Qt::ControlModifier) m |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(m);
}

// Gives VTERM_KEY_NONE for a key that types text, which sendKey takes as the sign to go on to
// characters. Backtab becomes plain Tab here, so the caller has to add Shift itself.
VTermKey vtermKeyOf(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VTERM_KEY_TAB;
    case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
    case Qt::Key_Up: return VTERM_KEY_UP;
    case Qt::Key_Down: return VTERM_KEY_DOWN;
    case Qt::Key_Left: return VTERM_KEY_LEFT;
    case Qt::Key_Right: return VTERM_KEY_RIGHT;
    case Qt::Key_Insert: return VTERM_KEY_INS;
    case Qt::Key_Delete: return VTERM_KEY_DEL;
    case Qt::Key_Home: return VTERM_KEY_HOME;
    case Qt::Key_End: return VTERM_KEY_END;
    case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
    default: break;
    }
    // libvterm numbers function keys from 1: Qt::Key_F5 lies 4 above Qt::Key_F1 and gives function
    // key 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return VTERM_KEY_NONE;
}

// Colours 16 to 255 as xterm defines them (programs pick them by those
// values; libvterm's own ramps differ): a 6×6×6 cube, then 24 greys.
QColor xtermIndexedColor(int index) {
    // The greys run from 8 (index 232) to 238 (index 255) in steps of 10, so neither black nor
    // white is among them.
    if (index >= 232) {
        const int level = 8 + 10 * (index - 232);
        return QColor(level, level, level);
    }
    static constexpr int cube[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
    // The offset is read as three base-6 digits, red first. Index 196 gives 180, digits 5, 0, 0,
    // hence pure red (0xff, 0, 0). An index below 16 would make the offset negative and read
    // outside the table, so callers start at 16.
    const int i = index - 16;
    return QColor(cube[i / 36], cube[(i / 6) % 6], cube[i % 6]);
}

bool isPrintableKey(int key) { return key >= 0x20 && key < 0x7f; }

// Ctrl+Shift with a letter is an application command; with a key that gives
// a control character of its own (@, ^, _ …) it is that character.
bool isCommandKey(int key) { return isPrintableKey(key) && (QChar::isLetter(key) || !controlCharacterFor(key)); }

// libvterm's number of a mouse button; 0 for one it does not report.
int vtermButtonOf(Qt::MouseButton button) {
    // The result also serves as a bit position in reportedButtons_, so callers test for 0 before
    // they use it.
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}

// Select All, beside copy and paste; no application command uses it.
QKeySequence selectAllShortcut() {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A));
}

}  // namespace

// A plain function for libvterm's C-style callback: `user` is the view that the constructor passed
// to setOutput. Output that libvterm produces, such as encoded keys, joins the directly sent bytes
// in sendToProgram.
void TerminalView::programOutput(const char* bytes, std::size_t length, void* user) {
    static_cast<TerminalView*>(user)->sendToProgram(bytes, length);
}

// The screen starts at 24 rows by 80 columns and takes its real size when the widget is first laid
// out. Colours are installed before the reset, because the reset sets the current pen from the
// default colours in force at that moment.
TerminalView::TerminalView(QWidget* parent) : QWidget(parent), screen_(24, 80, scrollback_), ansi_(defaultAnsi) {
    screen_.setOutput(&TerminalView::programOutput, this);
    VTermState* state = screen_.state();
    // Bold text in one of the first 8 palette colours is shown in its bright partner, 8 higher:
    // bold red 1 becomes 9.
    vterm_state_set_bold_highbright(state, 1);
    for (int i = 0; i < 16; ++i) {
        const VTermColor c = vtermColor(ansi_[i]);
        vterm_state_set_palette_color(state, i, &c);
    }
    const VTermColor fg = vtermColor(foreground_);
    const VTermColor bg = vtermColor(background_);
    vterm_state_set_default_colors(state, &fg, &bg);
    // A hard reset, which also clears the screen. The damage it leaves is dropped, since a
    // widget's first paint covers all of it anyway.
    vterm_state_reset(state, 1);
    screen_.clearDamage();
    updatePalette();

    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the widget before a paint, so paintEvent has to fill every pixel of the
    // region it is given, padding included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    updateCellMetrics();
    // The timer fires once for each postponed frame and is started again by scheduleRepaint.
    // Precise timing matters at 16 ms, where a coarse timer may be off by some percent.
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TerminalView::commitRepaint);
}

TerminalView::~TerminalView() {
    // Nothing may reach the delegate from a view being destroyed.
    screen_.setOutput(nullptr, nullptr);
}

// Takes program output into the screen, then settles the scroll position and mouse tracking, and
// hands the changed rows over for repainting last.
void TerminalView::feed(ByteView bytes) {
    if (bytes.empty()) return;
    // The pause is measured against the previous chunk, so this has to come before lastOutput_ is
    // restarted. The first chunk of all also begins a run.
    if (!lastOutput_.isValid() || lastOutput_.elapsed() >= kFloodPauseMs) outputRunStart_.start();
    lastOutput_.start();
    // Read before the write, which may move rows from the screen into the scrollback and so change
    // the number of the first screen line.
    const std::int64_t firstBefore = firstScreenLine();
    screen_.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (screen_.screenSwitches() != screenSwitchesSeen_) {
        // The other screen has nothing to do with what was read or selected.
        screenSwitchesSeen_ = screen_.screenSwitches();
        scrollOffset_ = 0;
        selection_ = {};
    } else {
        followScrollback(firstBefore);
    }
    // Moves without a button held reach the view only while a program asks for them.
    const bool tracking = screen_.mouseMode() == VTERM_PROP_MOUSE_MOVE;
    if (hasMouseTracking() != tracking) setMouseTracking(tracking);
    // Comes last because the choice between repainting everything and only the changed rows
    // depends on scrollOffset_, which is settled above.
    flushDamage();
}

// Adjusts the scroll position after a change to the screen. The argument is firstScreenLine() as
// it was before that change.
void TerminalView::followScrollback(std::int64_t firstScreenLineBefore) {
    // Someone reading the scrollback keeps the same lines in view.
    const std::int64_t pushed = firstScreenLine() - firstScreenLineBefore;
    // At the live screen (offset 0) the view stays with the newest output. Scrolled back by 10
    // with 3 lines pushed, the offset becomes 13, so the top visible line keeps its number. The
    // cap takes effect once the lines in view have themselves been dropped.
    if (scrollOffset_ > 0 && pushed > 0) {
        scrollOffset_ = static_cast<int>(std::min<std::int64_t>(scrollOffset_ + pushed, scrollback_.count()));
    }
    // The scrollback can also get shorter, as when a taller screen takes lines back, and the
    // offset must not point past its oldest line.
    scrollOffset_ = std::min(scrollOffset_, scrollback_.count());
}

void TerminalView::feedText(const QString& text) {
    // Kept in a local, because the view passed to feed only points into this array.
    const QByteArray utf8 = text.toUtf8();
    feed(ByteView(reinterpret_cast<const std::uint8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
}

// The colours are held twice, in libvterm's palette and in palette_ for painting, and both must
// change together. Cells that store a palette index are resolved when painted, so text already on
// the screen changes colour too.
void TerminalView::installColors(const std::array<QColor, 16>& ansi) {
    ansi_ = ansi;
    VTermState* state = screen_.state();
    for (int i = 0; i < 16; ++i) {
        const VTermColor c = vtermColor(ansi_[i]);
        vterm_state_set_palette_color(state, i, &c);
    }
    updatePalette();
    update();
}

// Flattens all 256 indexed colours into one table, so that painting looks a colour up instead of
// computing it for each cell. Must run again after any change to ansi_.
void TerminalView::updatePalette() {
    for (int i = 0; i < 16; ++i) palette_[i] = ansi_[i].rgb();
    for (int i = 16; i < 256; ++i) palette_[i] = xtermIndexedColor(i).rgb();
}

// libvterm takes the two default colours in one call, so the unchanged background goes along.
// Cells in the default colour carry a mark rather than a value, and paint in the new colour
// without being rewritten.
void TerminalView::setForegroundColor(const QColor& color) {
    foreground_ = color;
    const VTermColor fg = vtermColor(foreground_);
    const VTermColor bg = vtermColor(background_);
    vterm_state_set_default_colors(screen_.state(), &fg, &bg);
    update();
}

void TerminalView::setBackgroundColor(const QColor& color) {
    background_ = color;
    const VTermColor fg = vtermColor(foreground_);
    const VTermColor bg = vtermColor(background_);
    vterm_state_set_default_colors(screen_.state(), &fg, &bg);
    update();
}

void TerminalView::setCaretColor(const QColor& color) {
    caret_ = color;
    update();
}

void TerminalView::setSelectionColor(const QColor& color) {
    selectionColor_ = color;
    update();
}

// The same pixels hold a different grid once the cells change: 808 pixels less 8 of padding are
// 100 columns of 8 pixels, but 80 of 10. The metrics therefore have to be updated before the size
// is applied again.
void TerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    updateCellMetrics();
    if (gridLaidOut()) applyFrameSize(appliedSize_);
    update();
}

// Derives the cell size and line positions from font_ and empties the caches that depend on the
// font. Must run after every change of font_, before anything is measured or painted.
void TerminalView::updateCellMetrics() {
    const QFontMetricsF metrics(font_);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    // Whole-pixel cells: the glyphs are spaced to match, so a run of text
    // drawn at once lands on the grid.
    cellWidth_ = std::max<qreal>(1.0, std::round(advance));
    // Ascent and descent are rounded up separately, so the baseline falls on a whole pixel and
    // neither part is cut off: 12.3 and 3.2 give 13 + 4 = 17 pixels.
    ascent_ = static_cast<int>(std::ceil(metrics.ascent()));
    cellHeight_ = std::max(1, ascent_ + static_cast<int>(std::ceil(metrics.descent())));
    lineWidth_ = std::max(1, static_cast<int>(std::lround(metrics.lineWidth())));
    underlineOffset_ = std::max(1, static_cast<int>(std::lround(metrics.underlinePos())));
    strikeOffset_ = std::max(1, static_cast<int>(std::lround(metrics.strikeOutPos())));
    // The styled fonts are rebuilt on their next use; clearing the flags is enough to discard the
    // old ones.
    styledFontReady_.fill(false);
    rawFontReady_.fill(false);
    // One byte for each code point below 0x10000: 0 not asked yet, 1 in the font, 2 not in it.
    // drawsInRun fills it in as characters turn up.
    inFontCache_.assign(0x10000, 0);
}

// The font for glyph runs, made on first use for each of the four styles. Bit 0 of the index is
// bold and bit 1 italic, the same bits paintLine keeps in its run style. No letter spacing is
// needed, since paintLine gives each glyph its own position.
const QRawFont& TerminalView::rawFont(bool bold, bool italic) {
    const int index = (bold ? 1 : 0) | (italic ? 2 : 0);
    if (!rawFontReady_[index]) {
        QFont font = font_;
        font.setBold(bold);
        font.setItalic(italic);
        rawFonts_[index] = QRawFont::fromFont(font);
        rawFontReady_[index] = true;
    }
    return rawFonts_[index];
}

const QFont& TerminalView::styledFont(bool bold, bool italic) {
    const int index = (bold ? 1 : 0) | (italic ? 2 : 0);
    if (!styledFontReady_[index]) {
        QFont font = font_;
        font.setBold(bold);
        font.setItalic(italic);
        const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
        // Stretches or tightens the text so that a character as wide as M advances by exactly one
        // cell. With an advance of 8.4 and cells of 8 pixels, the spacing is -0.4.
        font.setLetterSpacing(QFont::AbsoluteSpacing, cellWidth_ - advance);
        styledFonts_[index] = font;
        styledFontReady_[index] = true;
    }
    return styledFonts_[index];
}

// Tells whether paintLine may draw the character as part of a glyph run. A raw font has no
// fallback to other fonts, so the character must be in the font itself; printable ASCII is taken
// to be there without asking.
bool TerminalView::drawsInRun(char32_t c) {
    if (c >= 0x20 && c < 0x7f) return true;
    // Beyond this a character takes two UTF-16 units, while a run counts one unit to a cell; the
    // cache ends here as well.
    if (c >= 0x10000) return false;
    std::uint8_t& known = inFontCache_[c];
    // Asking the font is slow compared with a byte lookup, so it is done once per character until
    // the font changes.
    if (known == 0) known = QFontMetricsF(font_).inFontUcs4(c) ? 1 : 2;
    return known == 1;
}

// A smaller capacity may discard lines the view is scrolled to, hence the clamp.
void TerminalView::setScrollbackLines(int lines) {
    scrollback_.setCapacity(lines);
    scrollOffset_ = std::min(scrollOffset_, scrollback_.count());
    update();
}

// The inverse of applyFrameSize: 80 columns of 8 pixels need 640 + 8 = 648, and 648 gives 80
// columns again.
QSize TerminalView::sizeForGrid(int columns, int rows) const {
    return QSize(static_cast<int>(std::ceil(columns * cellWidth_)) + 2 * kPadding, rows * cellHeight_ + 2 * kPadding);
}

QSize TerminalView::sizeHint() const { return sizeForGrid(80, 24); }

// Any size is accepted here. resizeEvent lays out a grid only for a size that passes this test.
bool TerminalView::acceptsFrameSize(const QSize&) const { return true; }

void TerminalView::resizeEvent(QResizeEvent* event) {
    if (acceptsFrameSize(event->size())) applyFrameSize(event->size());
}

// Remembers the size, so that a change of font can lay the grid out again without a resize. Only
// whole cells count and the pixels left over stay empty; a widget smaller than its padding still
// gets a 1 by 1 grid.
void TerminalView::applyFrameSize(const QSize& size) {
    appliedSize_ = size;
    const int columns = std::max(1, static_cast<int>((size.width() - 2 * kPadding) / cellWidth_));
    const int rows = std::max(1, (size.height() - 2 * kPadding) / cellHeight_);
    resizeGrid(columns, rows);
}

void TerminalView::resizeGrid(int columns, int rows) {
    // A resize of a few pixels often leaves the grid as it was; the selection then survives and
    // the delegate is not told.
    if (columns == screen_.columns() && rows == screen_.rows()) return;
    const std::int64_t firstBefore = firstScreenLine();
    screen_.resize(rows, columns);
    // The whole widget is repainted below, so the rows marked by the resize need no repaint of
    // their own.
    screen_.clearDamage();
    // The selection's columns and line numbers refer to the old layout.
    selection_ = {};
    followScrollback(firstBefore);
    update();
    // Told last, when the screen already has its new size, so that whatever the delegate does in
    // response meets the new grid.
    if (delegate_) delegate_->sizeChanged(columns, rows);
}

// Turns the screen's changed rows into an area of the widget and then forgets them.
void TerminalView::flushDamage() {
    if (!screen_.damaged()) return;
    // While scrolled back, a screen row is not at its usual place in the widget, so its number
    // says nothing about where to paint, and everything is repainted.
    if (scrollOffset_ > 0) {
        scheduleRepaint(rect());
    } else {
        // One band per run of changed rows; the first and last rows take the
        // padding beside them.
        const std::vector<std::uint8_t>& damaged = screen_.damagedRows();
        const int rowCount = screen_.rows();
        QRegion area;
        for (int row = 0; row < rowCount;) {
            if (!damaged[row]) {
                ++row;
                continue;
            }
            int end = row + 1;
            while (end < rowCount && damaged[end]) ++end;
            // With cells 17 pixels high, changed rows 3 and 4 give a band from 4 + 51 = 55 to 4 +
            // 85 = 89. `end` is the first unchanged row after the run.
            const int top = row == 0 ? 0 : kPadding + row * cellHeight_;
            const int bottom = end == rowCount ? height() : kPadding + end * cellHeight_;
            area += QRect(0, top, width(), bottom - top);
            row = end;
        }
        scheduleRepaint(area);
    }
    screen_.clearDamage();
}

// Collects areas and paints them at most once a frame. The area is added before the timer is
// looked at, so a change that arrives while a frame is pending is painted with it.
void TerminalView::scheduleRepaint(const QRegion& area) {
    pendingRepaint_ += area;
    if (frameTimer_.isActive()) return;
    // An echo after a quiet spell shows at once; output that keeps coming
    // waits for the frame.
    const bool flood = outputRunStart_.isValid() && outputRunStart_.elapsed() >= kFloodAfterMs;
    const int frameMs = flood ? kFloodFrameMs : kFrameMs;
    // A view that has never painted counts as having waited a full frame, so its first output is
    // shown without delay.
    const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : frameMs;
    if (since >= frameMs) {
        commitRepaint();
    } else {
        // Waits only for the rest of the frame: 5 ms after the last paint that is 11 ms, or 27 ms
        // in a flood.
        frameTimer_.start(static_cast<int>(frameMs - since));
    }
}

// Reached directly from scheduleRepaint or from the timer. update only asks Qt for a paint event;
// the frame clock starts again in paintEvent, when the painting really happens.
void TerminalView::commitRepaint() {
    if (pendingRepaint_.isEmpty()) return;
    update(pendingRepaint_);
    pendingRepaint_ = QRegion();
}

std::int64_t TerminalView::firstScreenLine() const noexcept {
    return static_cast<std::int64_t>(scrollback_.dropped()) + scrollback_.count();
}

// Finds a line by its absolute number, on the screen or in the scrollback. A line already dropped,
// or one below the screen, gives an empty LineView, which callers read as blanks.
LineView TerminalView::lineAt(std::int64_t line) const {
    const std::int64_t screenTop = firstScreenLine();
    if (line >= screenTop) {
        const std::int64_t row = line - screenTop;
        return row < screen_.rows() ? screen_.line(static_cast<int>(row)) : LineView{};
    }
    const std::int64_t index = line - static_cast<std::int64_t>(scrollback_.dropped());
    return index >= 0 ? scrollback_.line(static_cast<int>(index)) : LineView{};
}

// Does not look at the default-colour marks, so callers test for those first. The index is a
// single byte and cannot run past the 256 entries.
QRgb TerminalView::rgbOf(const VTermColor& color) const noexcept {
    if (VTERM_COLOR_IS_INDEXED(&color)) return palette_[color.indexed.idx];
    return qRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// The default marks are tested first, because such a colour has to follow foreground_ and
// background_. The first 16 colours are returned just as they were installed, rather than rebuilt
// from their RGB value.
QColor TerminalView::colorOf(const VTermColor& color, bool foreground) const {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) return foreground_;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)) return background_;
    if (VTERM_COLOR_IS_INDEXED(&color) && color.indexed.idx < 16) return ansi_[color.indexed.idx];
    return QColor::fromRgb(rgbOf(color));
}

TerminalCell TerminalView::toTerminalCell(const ScreenCell& c, const std::u32string* marks) const {
    TerminalCell cell;
    cell.width = c.width();
    // The second half of a wide character and a cell never written both get an empty text, so a
    // wide character's text appears only once, in its first cell.
    if (!c.isTail() && c.ch != 0) {
        cell.text.push_back(c.ch);
        if (marks != nullptr && (c.attrs & ScreenCell::Marks)) cell.text += *marks;
    }
    cell.foreground = colorOf(c.fg, true);
    cell.background = colorOf(c.bg, false);
    cell.bold = c.attrs & ScreenCell::Bold;
    cell.italic = c.attrs & ScreenCell::Italic;
    cell.underline = c.underline() != VTERM_UNDERLINE_OFF;
    cell.blink = c.attrs & ScreenCell::Blink;
    // As shown: the screen's reverse video turns every cell over.
    cell.reverse = static_cast<bool>(c.attrs & ScreenCell::Reverse) != screen_.reverseVideo();
    cell.strike = c.attrs & ScreenCell::Strike;
    cell.concealed = c.attrs & ScreenCell::Conceal;
    return cell;
}

// Reads the live screen, whatever the scroll position. A place outside the grid gives a default
// cell rather than an error.
TerminalCell TerminalView::cell(int row, int col) const {
    if (row < 0 || row >= rows() || col < 0 || col >= columns()) return {};
    const LineView line = screen_.line(row);
    return toTerminalCell(line.cells[col], line.marksOf(col));
}

TerminalCell TerminalView::scrollbackCell(int line, int col) const {
    if (line < 0 || line >= scrollback_.count() || col < 0 || col >= columns()) return {};
    const LineView stored = scrollback_.line(line);
    const ScreenCell blank = ScreenCell::blank();
    // A stored line may be shorter than the grid, so a column past its end reads as a blank cell,
    // where a screen line can be indexed directly.
    return toTerminalCell(stored.at(col, blank), stored.marksOf(col));
}

namespace {

// The text of cells `from` to `to` of a line, trailing blanks removed.
QString textOfLine(const LineView& line, int from, int to) {
    const ScreenCell blank = ScreenCell::blank();
    QString text;
    // The span is empty when `to` lies before `from`; the bound keeps the reserve from going
    // negative.
    text.reserve(std::max(0, to - from + 1));
    const auto append = [&text](char32_t c) {
        // QString holds UTF-16, so a character above 0xFFFF is stored as two units: U+1F600
        // becomes D83D DE00.
        if (QChar::requiresSurrogates(c)) {
            text.append(QChar(QChar::highSurrogate(c)));
            text.append(QChar(QChar::lowSurrogate(c)));
        } else {
            text.append(QChar(static_cast<char16_t>(c)));
        }
    };
    for (int col = from; col <= to; ++col) {
        const ScreenCell& c = line.at(col, blank);
        // The first half has already given the character; the second would add a stray space.
        if (c.isTail()) continue;
        // Unwritten cells become spaces, so the text after them keeps its column. Those at the end
        // of the line are cut off below.
        append(c.ch == 0 ? U' ' : c.ch);
        if (c.attrs & ScreenCell::Marks) {
            if (const std::u32string* marks = line.marksOf(col)) {
                for (const char32_t mark : *marks) append(mark);
            }
        }
    }
    // Spaces the program wrote at the end go as well, since they cannot be told from unwritten
    // cells in the text.
    qsizetype length = text.size();
    while (length > 0 && text[length - 1] == QLatin1Char(' ')) --length;
    text.truncate(length);
    return text;
}

}  // namespace

QString TerminalView::rowText(int row) const {
    if (row < 0 || row >= rows()) return {};
    return textOfLine(screen_.line(row), 0, columns() - 1);
}

QString TerminalView::scrollbackText(int line) const {
    if (line < 0 || line >= scrollback_.count()) return {};
    return textOfLine(scrollback_.line(line), 0, columns() - 1);
}

// As a point: x is the column and y the row.
QPoint TerminalView::cursorPosition() const { return QPoint(screen_.cursor().col, screen_.cursor().row); }

// Positive goes back into the scrollback, negative towards the live screen. From offset 2, a move
// of -5 stops at 0.
void TerminalView::scrollBy(int lines) {
    const int offset = std::clamp(scrollOffset_ + lines, 0, scrollback_.count());
    if (offset == scrollOffset_) return;
    scrollOffset_ = offset;
    update();
}

// Called before input goes to the program, so that the user sees what the input does.
void TerminalView::snapToLiveScreen() {
    if (scrollOffset_ == 0) return;
    scrollOffset_ = 0;
    update();
}

// --- selection ---

TerminalView::LinePos TerminalView::linePosAt(const QPoint& point) const {
    // Clamped to the grid, so a drag that leaves the widget or enters the padding selects up to
    // the nearest edge cell.
    const int row = std::clamp((point.y() - kPadding) / cellHeight_, 0, rows() - 1);
    const int col = std::clamp(static_cast<int>(std::floor((point.x() - kPadding) / cellWidth_)), 0, columns() - 1);
    return LinePos{firstScreenLine() - scrollOffset_ + row, col};
}

namespace {
// Reading order: the line decides first, and the column only within one line.
bool before(std::int64_t lineA, int colA, std::int64_t lineB, int colB) {
    return lineA < lineB || (lineA == lineB && colA < colB);
}
}  // namespace

// Both end cells belong to the selection, and the lines between them are selected across their
// full width.
bool TerminalView::isSelected(std::int64_t line, int col) const {
    if (!selection_.active) return false;
    LinePos start = selection_.anchor;
    LinePos end = selection_.head;
    // A drag upwards or to the left puts the head before the anchor; the stored ends stay as they
    // are and only the copies are swapped.
    if (before(end.line, end.col, start.line, start.col)) std::swap(start, end);
    return !before(line, col, start.line, start.col) && !before(end.line, end.col, line, col);
}

QString TerminalView::selectedText() const {
    if (!selection_.active) return {};
    LinePos start = selection_.anchor;
    LinePos end = selection_.head;
    if (before(end.line, end.col, start.line, start.col)) std::swap(start, end);
    QStringList lines;
    for (std::int64_t line = start.line; line <= end.line; ++line) {
        const int from = line == start.line ? start.col : 0;
        const int to = line == end.line ? end.col : columns() - 1;
        lines.append(textOfLine(lineAt(line), from, to));
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalView::clearSelection() {
    // A button press alone leaves `dragging` set with nothing selected yet, and that is cleared
    // too.
    if (!selection_.active && !selection_.dragging) return;
    selection_ = {};
    update();
}

void TerminalView::copy() {
    // Without a selection the clipboard keeps what it holds.
    if (!selection_.active) return;
    QGuiApplication::clipboard()->setText(selectedText());
}

void TerminalView::selectAll() {
    // From the oldest kept line to the last row that holds text.
    int last = rows() - 1;
    while (last > 0 && rowText(last).isEmpty()) --last;
    // The number of dropped lines is also the absolute number of the oldest line still kept. The
    // selection is made active but not dragging, so later mouse moves leave it alone.
    const LinePos first{static_cast<std::int64_t>(scrollback_.dropped()), 0};
    selection_ = Selection{true, false, first, LinePos{firstScreenLine() + last, columns() - 1}};
    publishSelection();
    update();
}

// Offers the selected text as the platform's mouse selection, which the middle button pastes, on
// systems that have one such as X11. The ordinary clipboard is left alone.
void TerminalView::publishSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (selection_.active && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

void TerminalView::paste() { pasteText(QGuiApplication::clipboard()->text()); }

void TerminalView::pasteText(const QString& text) {
    QString pasted = text;
    // Line ends become CR, the character the Enter key sends. The pairs go first, or each would
    // turn into two CRs: "a\r\nb\n" becomes "a\rb\r".
    pasted.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    pasted.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // Pasted text can neither end the bracketing early nor open another:
    // what follows the markers would otherwise reach the program as typed.
    const QString open = QStringLiteral("\x1b[200~");
    const QString close = QStringLiteral("\x1b[201~");
    // Repeated because removing one marker can join the text on either side into another: with
    // "\x1b[201~" taken out of the middle of "\x1b[20" and "0~", an opening marker appears.
    while (pasted.contains(open) || pasted.contains(close)) {
        pasted.remove(open);
        pasted.remove(close);
    }
    // Tested after the markers are removed, so that an empty paste neither scrolls the view nor
    // sends a pair of brackets around nothing.
    if (pasted.isEmpty()) return;
    snapToLiveScreen();
    const QByteArray utf8 = pasted.toUtf8();
    // libvterm writes the brackets only while the program asked for them.
    vterm_keyboard_start_paste(screen_.vterm());
    // The text goes straight to the delegate, while the brackets come from libvterm through
    // programOutput, so the three calls have to stay in this order.
    sendToProgram(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    vterm_keyboard_end_paste(screen_.vterm());
}

// Everything for the program passes through here, typed or produced by libvterm. Without a
// delegate it is dropped.
void TerminalView::sendToProgram(const char* bytes, std::size_t length) {
    if (delegate_ == nullptr || length == 0) return;
    delegate_->send(ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length));
}

// --- input ---

bool TerminalView::takesShortcut(const QKeyEvent& event) const {
    const QKeySequence pressed(event.keyCombination());
    // Tested ahead of the general rule below, which would leave a Ctrl+Shift combination such as
    // Select All to the application.
    if (pressed == terminalCopyShortcut() || pressed == terminalPasteShortcut() || pressed == selectAllShortcut()) {
        return true;
    }
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::MetaModifier) return false;
    // Ctrl+Shift belongs to the application's commands; everything else,
    // plain Ctrl above all, belongs to the program in the terminal.
    return !((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier));
}

// Qt asks with ShortcutOverride before it triggers a shortcut. Accepting makes the key arrive in
// keyPressEvent as an ordinary press, even if the application has an action on the same keys.
bool TerminalView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (takesShortcut(*key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool) {
    // Tab and Shift+Tab are keys for the program.
    return false;
}

// The view's own keys are tried first, then scrolling, then the application's commands; what
// remains goes to sendKey. A key handled earlier never reaches the program.
void TerminalView::keyPressEvent(QKeyEvent* event) {
    const QKeySequence pressed(event->keyCombination());
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const int key = event->key();
    if (pressed == terminalCopyShortcut()) {
        copy();
        return;
    }
    // The keypad flag is masked out, so Insert on the numeric keypad counts too.
    const bool shiftInsert = key == Qt::Key_Insert && (mods & ~Qt::KeypadModifier) == Qt::ShiftModifier;
    if (pressed == terminalPasteShortcut() || shiftInsert) {
        paste();
        return;
    }
    if (pressed == selectAllShortcut()) {
        selectAll();
        return;
    }
    if (key == Qt::Key_Menu) {
        openMenu(menuPlaceForKeyboard());
        return;
    }
    if (shift && !ctrl && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // A page is one row less than the view, so one line stays visible for orientation: 23
        // lines of 24.
        scrollBy(key == Qt::Key_PageUp ? rows() - 1 : -(rows() - 1));
        return;
    }
    if (ctrl && shift && isCommandKey(key)) {
        // An application command that no action took: not the program's.
        event->ignore();
        return;
    }
    sendKey(*event);
}

// Tries the key in turn as an editing key with Ctrl or Shift, a special key, a Ctrl combination
// and finally typed text; the first that fits sends it and returns.
void TerminalView::sendKey(const QKeyEvent& event) {
    const int key = event.key();
    VTermModifier mod = modifiersOf(event.modifiers());
    // Sends bytes as they are, past libvterm. Alt is expressed by an ESC in front: Ctrl+Alt+C goes
    // out as 0x1b 0x03.
    const auto sendControl = [&](std::string_view bytes) {
        snapToLiveScreen();
        if (mod & VTERM_MOD_ALT) sendToProgram("\x1b", 1);
        sendToProgram(bytes.data(), bytes.size());
    };
    // What xterm sends: libvterm would send these with Ctrl or Shift as CSI
    // u sequences, which programs do not read unless they asked for them.
    if (mod & (VTERM_MOD_CTRL | VTERM_MOD_SHIFT)) {
        const std::string_view held = heldEditingKeyBytes(key, mod & VTERM_MOD_CTRL);
        if (!held.empty()) {
            sendControl(held);
            return;
        }
    }
    const VTermKey special = vtermKeyOf(key);
    if (special != VTERM_KEY_NONE) {
        // Qt reports Shift+Tab as a key of its own, which vtermKeyOf turned into Tab; with Shift
        // set, libvterm encodes it as a back tab.
        if (key == Qt::Key_Backtab) mod = static_cast<VTermModifier>(mod | VTERM_MOD_SHIFT);
        snapToLiveScreen();
        // The encoded bytes come back through programOutput, in the form the program's current
        // keyboard modes ask for.
        vterm_keyboard_key(screen_.vterm(), special, mod);
        return;
    }
    if ((mod & VTERM_MOD_CTRL) && isPrintableKey(key)) {
        // The test is whether there is a code at all, not its value, so a NUL character counts.
        // The explicit length of 1 lets it be sent.
        if (const std::optional<char> code = controlCharacterFor(key)) {
            sendControl(std::string_view(&*code, 1));
            return;
        }
        // Ctrl leaves the other keys as they are: the character typed.
        const QList<uint> typed = event.text().toUcs4();
        // With Ctrl held, the event's text may be missing or a control character. The key code
        // then stands in, in lower case because Qt names letter keys by their capitals.
        const char32_t c = !typed.isEmpty() && typed.front() >= 0x20 ? typed.front()
                                                                      : QChar::toLower(static_cast<char32_t>(key));
        snapToLiveScreen();
        // Only Alt is passed on; with Ctrl or Shift, libvterm would encode the character as a CSI
        // u sequence.
        vterm_keyboard_unichar(screen_.vterm(), c, static_cast<VTermModifier>(mod & VTERM_MOD_ALT));
        return;
    }
    const QString text = event.text();
    // A modifier pressed alone has no text, and returning before the snap lets someone reading the
    // scrollback hold Shift without losing the place.
    if (text.isEmpty()) return;
    snapToLiveScreen();
    // Split into whole code points, so a character made of two UTF-16 units is sent as one.
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7f) {
            const char code = static_cast<char>(c);
            sendControl(std::string_view(&code, 1));
        } else {
            vterm_keyboard_unichar(screen_.vterm(), c, static_cast<VTermModifier>(mod & ~VTERM_MOD_CTRL));
        }
    }
}

// Receives the text an input method has finished composing. It carries no modifiers, since the
// keys used while composing say nothing about the result.
void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    const QString text = event->commitString();
    if (!text.isEmpty()) {
        snapToLiveScreen();
        for (const char32_t c : text.toUcs4()) vterm_keyboard_unichar(screen_.vterm(), c, VTERM_MOD_NONE);
    }
    event->accept();
}

// --- mouse ---

bool TerminalView::programTakesMouse(Qt::KeyboardModifiers mods) const {
    // Shift keeps the mouse for selecting, as in xterm.
    return screen_.mouseMode() != VTERM_PROP_MOUSE_NONE && !(mods & Qt::ShiftModifier);
}

// Tells libvterm which cell the mouse is on, clamped to the grid. Button calls carry no position
// of their own, so each has to be preceded by this one.
void TerminalView::reportMouseAt(const QPoint& point, Qt::KeyboardModifiers mods) {
    // One report a cell, as xterm does.
    const QPoint cell(std::clamp(static_cast<int>(std::floor((point.x() - kPadding) / cellWidth_)), 0, columns() - 1),
                      std::clamp((point.y() - kPadding) / cellHeight_, 0, rows() - 1));
    if (cell == mouseCell_) return;
    mouseCell_ = cell;
    // The screen takes the row first, then the column.
    screen_.mouseMove(cell.y(), cell.x(), modifiersOf(mods));
}

// A press goes to the program if it takes the mouse; otherwise the middle button pastes and the
// left one starts a selection.
void TerminalView::mousePressEvent(QMouseEvent* event) {
    const int button = vtermButtonOf(event->button());
    if (button != 0 && programTakesMouse(event->modifiers())) {
        snapToLiveScreen();
        reportMouseAt(event->position().toPoint(), event->modifiers());
        // Remembers which presses the program was told of, one bit a button (the right button, 3,
        // is bit value 8). Their releases then go to it even if Shift or the mouse mode has
        // changed meanwhile.
        reportedButtons_ |= 1 << button;
        screen_.mouseButton(button, true, modifiersOf(event->modifiers()));
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        pasteText(QGuiApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const LinePos at = linePosAt(event->position().toPoint());
    const bool hadSelection = selection_.active;
    // Dragging but not yet active: a plain click selects nothing, and only removes an earlier
    // selection.
    selection_ = Selection{false, true, at, at};
    if (hadSelection) update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    const bool hovering = screen_.mouseMode() == VTERM_PROP_MOUSE_MOVE && !selection_.dragging;
    // While a reported button is held, moves belong to the program whatever the modifiers. Without
    // one they are reported only in the mode that asks for all moves, and not during a selection
    // drag.
    if (reportedButtons_ != 0 || (hovering && programTakesMouse(event->modifiers()))) {
        reportMouseAt(event->position().toPoint(), event->modifiers());
        return;
    }
    if (!selection_.dragging) return;
    const LinePos at = linePosAt(event->position().toPoint());
    // The mouse sends many moves within one cell; those change nothing and need no repaint.
    if (at.line == selection_.head.line && at.col == selection_.head.col && selection_.active) return;
    selection_.head = at;
    // Becomes active once the drag reaches another cell and then stays so, which lets the user
    // drag back and select the starting cell alone.
    selection_.active = selection_.active || at.line != selection_.anchor.line || at.col != selection_.anchor.col;
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    const int button = vtermButtonOf(event->button());
    if (button != 0 && (reportedButtons_ & (1 << button))) {
        reportMouseAt(event->position().toPoint(), event->modifiers());
        reportedButtons_ &= ~(1 << button);
        screen_.mouseButton(button, false, modifiersOf(event->modifiers()));
        return;
    }
    if (event->button() == Qt::LeftButton && selection_.dragging) {
        selection_.dragging = false;
        // Published when the drag ends rather than on each move, which would set the clipboard
        // again and again.
        publishSelection();
    }
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (programTakesMouse(event->modifiers())) {
        // Each notch a press of button 4 (up) or 5 (down).
        reportMouseAt(event->position().toPoint(), event->modifiers());
        const VTermModifier mod = modifiersOf(event->modifiers());
        // Fine-grained wheels and touchpads send parts of a notch, which add up here: three events
        // of 50 make 150, one press with 30 left over. A wheel step has no release.
        wheelReported_ += event->angleDelta().y();
        for (; wheelReported_ >= 120; wheelReported_ -= 120) screen_.mouseButton(4, true, mod);
        for (; wheelReported_ <= -120; wheelReported_ += 120) screen_.mouseButton(5, true, mod);
        return;
    }
    // The alternate screen does not scroll the view's history; ignoring the event undoes the
    // accept above and offers it to the parent widget.
    if (screen_.altScreen()) {
        event->ignore();
        return;
    }
    // Parts of a notch are kept here as well: 40 units times 3 make one full line, a whole notch
    // makes 3. Division rounds towards zero, so the remainder keeps its direction: -150 scrolls by
    // -1 and leaves -30.
    wheelRemainder_ += event->angleDelta().y() * kWheelLinesPerNotch;
    const int lines = wheelRemainder_ / 120;
    wheelRemainder_ -= lines * 120;
    scrollBy(lines);
}

void TerminalView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // The right button belongs to a program that takes the mouse (the
    // press went to it); Shift+right click still opens the menu.
    if (event->reason() == QContextMenuEvent::Mouse && programTakesMouse(event->modifiers())) return;
    // A menu asked for from the keyboard has no useful mouse position, so it opens at the cursor.
    openMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : menuPlaceForKeyboard());
}

QPoint TerminalView::menuPlaceForKeyboard() const {
    // Below the cursor's cell.
    return mapToGlobal(cellRect(cursorPosition().y(), cursorPosition().x()).bottomLeft());
}

// exec runs until the menu is closed, so the menu can live on the stack. The same key combinations
// are handled by keyPressEvent when no menu is open.
void TerminalView::openMenu(const QPoint& globalPos) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(tr("Copy"), this, &TerminalView::copy);
    copyAction->setShortcut(terminalCopyShortcut());
    copyAction->setEnabled(hasSelection());
    QAction* pasteAction = menu.addAction(tr("Paste"), this, &TerminalView::paste);
    pasteAction->setShortcut(terminalPasteShortcut());
    pasteAction->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    QAction* selectAllAction = menu.addAction(tr("Select All"), this, &TerminalView::selectAll);
    selectAllAction->setShortcut(selectAllShortcut());
    menu.exec(globalPos);
}

// libvterm reports the change to a program that asked for focus events. The cursor's row is marked
// as changed because the cursor is painted differently with and without focus.
void TerminalView::focusInEvent(QFocusEvent* event) {
    vterm_state_focus_in(screen_.state());
    screen_.damageRows(screen_.cursor().row, screen_.cursor().row + 1);
    flushDamage();
    QWidget::focusInEvent(event);
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    vterm_state_focus_out(screen_.state());
    screen_.damageRows(screen_.cursor().row, screen_.cursor().row + 1);
    flushDamage();
    QWidget::focusOutEvent(event);
}

// --- painting ---

QRect TerminalView::cellRect(int visualRow, int col, int width) const {
    // Cells are whole pixels wide.
    const int step = static_cast<int>(cellWidth_);
    // Column 10 with cells of 8 pixels starts at 4 + 80 = 84; a width of 2 covers both halves of a
    // wide character.
    const int left = kPadding + col * step;
    const int right = kPadding + (col + width) * step;
    return QRect(left, kPadding + visualRow * cellHeight_, right - left, cellHeight_);
}

// Fills the background, paints the rows that touch the region, and puts the cursor on top.
void TerminalView::paintEvent(QPaintEvent* event) {
    // Restarted for every paint, including those Qt asks for itself, so the next frame is timed
    // from what was last shown.
    sinceFrame_.restart();
    QPainter painter(this);
    const QRegion& area = event->region();
    const QColor base = screen_.reverseVideo() ? foreground_ : background_;
    for (const QRect& r : area) painter.fillRect(r, base);
    const QRect bounds = area.boundingRect();
    const int rowCount = rows();
    // The region's bounds give the range of rows: with cells 17 pixels high, a top of 55 gives (55
    // - 4) / 17 = 3. The limits matter because the padding lies outside any row.
    const int first = std::max(0, (bounds.top() - kPadding) / cellHeight_);
    const int last = std::min(rowCount - 1, (bounds.bottom() - kPadding) / cellHeight_);
    const std::int64_t top = firstScreenLine() - scrollOffset_;
    for (int row = first; row <= last; ++row) {
        // The region may consist of separate bands, and the rows between them need no painting.
        if (area.intersects(QRect(0, kPadding + row * cellHeight_, width(), cellHeight_))) {
            paintLine(painter, row, top + row);
        }
    }

    const VTermPos cursor = screen_.cursor();
    // The cursor belongs to the live screen, so it is not shown while the view is scrolled back.
    if (!screen_.cursorVisible() || scrollOffset_ != 0 || cursor.row < first || cursor.row > last) return;
    // Guards the cell lookup below against a position outside the grid.
    if (cursor.row >= rowCount || cursor.col >= columns()) return;
    const LineView line = screen_.line(cursor.row);
    const ScreenCell& under = line.cells[cursor.col];
    const QRect box = cellRect(cursor.row, cursor.col, under.isWide() ? 2 : 1);
    if (!hasFocus()) {
        painter.setPen(caret_);
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel beyond its rectangle to the right and below; the
        // adjustment keeps it within the cell.
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        return;
    }
    switch (screen_.cursorShape()) {
    case VTERM_PROP_CURSORSHAPE_UNDERLINE:
        painter.fillRect(QRect(box.left(), box.bottom() - 1, box.width(), 2), caret_);
        return;
    case VTERM_PROP_CURSORSHAPE_BAR_LEFT:
        painter.fillRect(QRect(box.left(), box.top(), 2, box.height()), caret_);
        return;
    default:
        break;
    }
    // The block covers the character already painted there, so that is drawn again in the
    // background colour.
    painter.fillRect(box, caret_);
    if (under.ch != 0 && !under.isTail() && !(under.attrs & ScreenCell::Conceal)) {
        std::u32string text(1, under.ch);
        if (const std::u32string* marks = line.marksOf(cursor.col)) text += *marks;
        painter.setFont(styledFont(under.attrs & ScreenCell::Bold, under.attrs & ScreenCell::Italic));
        painter.setPen(base);
        painter.drawText(QPointF(box.left(), box.top() + ascent_), QString::fromStdU32String(text));
    }
}

// Paints one line in three passes: backgrounds, characters, then underlines and strike-throughs.
// The first spans the grid's full width, the others only the cells the line really has.
void TerminalView::paintLine(QPainter& painter, int visualRow, std::int64_t line) {
    const LineView cells = lineAt(line);
    const ScreenCell blank = ScreenCell::blank();
    const int columnCount = columns();
    const bool reverseScreen = screen_.reverseVideo();
    const QRgb defaultForeground = foreground_.rgb();
    const QRgb defaultBackground = background_.rgb();
    // Must be the colour paintEvent filled the region with, since cells with this background are
    // skipped.
    const QRgb base = reverseScreen ? defaultForeground : defaultBackground;
    // The cell's colours as painted: reverse video swaps them.
    const auto colorsOf = [&](const ScreenCell& c) {
        std::pair<QRgb, QRgb> colors{VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? defaultForeground : rgbOf(c.fg),
                                     VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? defaultBackground : rgbOf(c.bg)};
        // Reverse on the cell and on the screen cancel out, so such a cell is painted in its
        // normal colours.
        if (static_cast<bool>(c.attrs & ScreenCell::Reverse) != reverseScreen) std::swap(colors.first, colors.second);
        return colors;
    };

    // Backgrounds other than the one already filled, in runs of one colour,
    // with the selection over them.
    for (int col = 0; col < columnCount;) {
        const QRgb bg = colorsOf(cells.at(col, blank)).second;
        const bool selected = isSelected(line, col);
        int end = col + 1;
        while (end < columnCount && colorsOf(cells.at(end, blank)).second == bg && isSelected(line, end) == selected) {
            ++end;
        }
        if (bg != base || selected) {
            const QRect rect = cellRect(visualRow, col, end - col);
            if (bg != base) painter.fillRect(rect, QColor::fromRgb(bg));
            if (selected) painter.fillRect(rect, selectionColor_);
        }
        col = end;
    }

    // Text, in runs of one style; wide characters and glyphs from other
    // fonts are placed one by one on their cells. Concealed cells show no
    // character.
    std::vector<QChar>& run = runChars_;
    // The buffers are members, so their memory is reused from line to line instead of being
    // allocated for each.
    run.clear();
    const int step = static_cast<int>(cellWidth_);
    int runStart = 0;
    QRgb runColor = 0;
    int runStyle = -1;
    const int baseline = kPadding + visualRow * cellHeight_ + ascent_;
    // Draws the collected run and empties it. Called wherever the style, colour or placement
    // breaks the run, and once after the last cell.
    const auto flush = [&] {
        if (run.empty()) return;
        const QRawFont& font = rawFont(runStyle & 1, runStyle & 2);
        int count = static_cast<int>(run.size());
        runGlyphs_.resize(count);
        // `count` goes in as the room available and comes back as the number of glyphs.
        font.glyphIndexesForChars(run.data(), count, runGlyphs_.data(), &count);
        runGlyphs_.resize(count);
        const QPointF origin(kPadding + runStart * step, baseline);
        runPositions_.resize(count);
        // Positions are relative to the run's start. For a run from column 10 with cells of 8
        // pixels, glyph 4 lies at 84 + 32 = 116, exactly where column 14 begins.
        for (int i = 0; i < count; ++i) runPositions_[i] = QPointF(i * step, 0);
        QGlyphRun glyphs;
        glyphs.setRawFont(font);
        glyphs.setGlyphIndexes(runGlyphs_);
        glyphs.setPositions(runPositions_);
        painter.setPen(QColor::fromRgb(runColor));
        painter.drawGlyphRun(origin, glyphs);
        run.clear();
    };
    // A scrollback line may be shorter than the grid or, once the window has become narrower,
    // longer; neither may be read or painted past its end.
    const int stored = std::min(columnCount, static_cast<int>(cells.cells.size()));
    bool decorated = false;
    // Blanks in the default colours past `stored` draw nothing.
    for (int col = 0; col < stored; ++col) {
        const ScreenCell& c = cells.cells[col];
        // Checked before tails and blanks are skipped, since an underlined space has to get its
        // line too.
        decorated = decorated || (c.attrs & (ScreenCell::UnderlineMask | ScreenCell::Strike));
        if (c.isTail()) continue;
        const int style = (c.attrs & ScreenCell::Bold ? 1 : 0) | (c.attrs & ScreenCell::Italic ? 2 : 0);
        const QRgb fg = colorsOf(c).first;
        const char32_t first = c.ch == 0 || (c.attrs & ScreenCell::Conceal) ? U' ' : c.ch;
        const bool single = !c.isWide() && !(c.attrs & ScreenCell::Marks);
        // A concealed cell counts as blank even when it is wide or has marks. Such a cell ends the
        // run, because one space would not keep the following glyphs on their columns.
        if (first == U' ' && (single || (c.attrs & ScreenCell::Conceal))) {
            // A blank draws nothing; it may sit inside a run.
            if (!run.empty() && style == runStyle && fg == runColor && single) run.push_back(QLatin1Char(' '));
            else flush();
            continue;
        }
        if (single && drawsInRun(first)) {
            if (run.empty() || style != runStyle || fg != runColor) {
                flush();
                runStart = col;
                runStyle = style;
                runColor = fg;
            }
            run.push_back(QChar(static_cast<char16_t>(first)));
            continue;
        }
        // This character is placed on its own, so the run before it ends here and a new one starts
        // after it.
        flush();
        std::u32string text(1, first);
        if (c.attrs & ScreenCell::Marks) {
            if (const std::u32string* marks = cells.marksOf(col)) text += *marks;
        }
        // Drawn as text rather than as glyphs, so Qt can take a missing character from another
        // font and put combining marks in place.
        painter.setFont(styledFont(style & 1, style & 2));
        painter.setPen(QColor::fromRgb(fg));
        const QRect rect = cellRect(visualRow, col, c.isWide() ? 2 : 1);
        painter.drawText(QPointF(rect.left(), rect.top() + ascent_), QString::fromStdU32String(text));
    }
    flush();
    if (!decorated) return;

    // Underlines and strike-throughs, in runs of one kind and colour, on
    // the cells they belong to (a wide character's two halves included).
    const auto decorationOf = [](const ScreenCell& c) {
        // The low two bits hold the kind of underline and 4 stands for the strike-through: a
        // double underline with a strike is 2 + 4 = 6. One number is thus enough to compare
        // neighbouring cells.
        if (c.attrs & ScreenCell::Conceal) return 0;
        return c.underline() | (c.attrs & ScreenCell::Strike ? 4 : 0);
    };
    for (int col = 0; col < stored;) {
        const ScreenCell& c = cells.cells[col];
        const int decoration = decorationOf(c);
        if (decoration == 0) {
            ++col;
            continue;
        }
        const QRgb fg = colorsOf(c).first;
        int end = col + 1;
        while (end < stored && decorationOf(cells.cells[end]) == decoration && colorsOf(cells.cells[end]).first == fg) {
            ++end;
        }
        paintDecoration(painter, cellRect(visualRow, col, end - col), decoration & 3, decoration & 4,
                        QColor::fromRgb(fg));
        col = end;
    }
}

void TerminalView::paintDecoration(QPainter& painter, const QRect& cells, int underline, bool strike,
                                   const QColor& color) {
    const int thickness = lineWidth_;
    const int baseline = cells.top() + ascent_;
    // Every line stays inside the cells' row.
    const int lowest = cells.bottom() + 1 - thickness;
    // With a row top of 0, a height of 17, an ascent of 13 and an offset of 2, a line one pixel
    // thick goes to 15; the lowest it could go is 16.
    const int under = std::min(baseline + underlineOffset_, lowest);
    switch (underline) {
    case VTERM_UNDERLINE_SINGLE: painter.fillRect(QRect(cells.left(), under, cells.width(), thickness), color); break;
    case VTERM_UNDERLINE_DOUBLE: {
        // The lower line is placed first and the upper one measured from it, so the gap of one
        // thickness remains when the row's edge pushes the pair up. In the example above they lie
        // at 16 and 14.
        const int second = std::min(under + 2 * thickness, lowest);
        const int first = std::max(cells.top(), second - 2 * thickness);
        painter.fillRect(QRect(cells.left(), first, cells.width(), thickness), color);
        painter.fillRect(QRect(cells.left(), second, cells.width(), thickness), color);
        break;
    }
    case VTERM_UNDERLINE_CURLY: {
        // A wave of half-cell arcs about the underline's place.
        const qreal amplitude = std::max(1, thickness);
        // Held one amplitude above the lowest place, to leave room for the troughs.
        const qreal middle = std::min<qreal>(under, lowest - amplitude);
        const qreal half = std::max<qreal>(2, cellWidth_ / 2);
        QPainterPath wave(QPointF(cells.left(), middle));
        qreal side = -1;
        for (qreal x = cells.left(); x < cells.right() + 1; x += half) {
            // A quadratic curve reaches only half the way to its control point, so twice the
            // amplitude gives arcs of the intended height. The sign alternates crests and troughs.
            wave.quadTo(QPointF(x + half / 2, middle + side * 2 * amplitude), QPointF(x + half, middle));
            side = -side;
        }
        painter.save();
        // The last arc may run past the cells and is cut off here. save and restore keep the clip,
        // smoothing and pen from affecting later drawing.
        painter.setClipRect(cells);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, thickness));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(wave);
        painter.restore();
        break;
    }
    default: break;
    }
    if (strike) {
        // Measured upwards from the baseline and independent of the underline, so a cell can have
        // both.
        const int y = std::clamp(baseline - strikeOffset_, cells.top(), lowest);
        painter.fillRect(QRect(cells.left(), y, cells.width(), thickness), color);
    }
}

}  // namespace orrindel
