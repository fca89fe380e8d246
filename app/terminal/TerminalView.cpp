#include <app/terminal/TerminalView.hpp>

#include <app/platform/Shortcuts.hpp>

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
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
// Output repaints at most this often.
constexpr int kFrameMs = 16;
constexpr char32_t kWideRightHalf = static_cast<char32_t>(-1);

// xterm's first 16 colours, until a theme installs its own.
const std::array<QColor, 16> defaultAnsi{
    QColor(0x00, 0x00, 0x00), QColor(0xcd, 0x00, 0x00), QColor(0x00, 0xcd, 0x00), QColor(0xcd, 0xcd, 0x00),
    QColor(0x00, 0x00, 0xee), QColor(0xcd, 0x00, 0xcd), QColor(0x00, 0xcd, 0xcd), QColor(0xe5, 0xe5, 0xe5),
    QColor(0x7f, 0x7f, 0x7f), QColor(0xff, 0x00, 0x00), QColor(0x00, 0xff, 0x00), QColor(0xff, 0xff, 0x00),
    QColor(0x5c, 0x5c, 0xff), QColor(0xff, 0x00, 0xff), QColor(0x00, 0xff, 0xff), QColor(0xff, 0xff, 0xff)};

VTermColor vtermColor(const QColor& color) {
    VTermColor c;
    vterm_color_rgb(&c, static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                    static_cast<uint8_t>(color.blue()));
    return c;
}

VTermModifier modifiersOf(Qt::KeyboardModifiers mods) {
    int m = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier) m |= VTERM_MOD_SHIFT;
    if (mods & Qt::AltModifier) m |= VTERM_MOD_ALT;
    if (mods & Qt::ControlModifier) m |= VTERM_MOD_CTRL;
    return static_cast<VTermModifier>(m);
}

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
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return static_cast<VTermKey>(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return VTERM_KEY_NONE;
}

// Colours 16 to 255 as xterm defines them (programs pick them by those
// values; libvterm's own ramps differ): a 6×6×6 cube, then 24 greys.
QColor xtermIndexedColor(int index) {
    if (index >= 232) {
        const int level = 8 + 10 * (index - 232);
        return QColor(level, level, level);
    }
    static constexpr int cube[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
    const int i = index - 16;
    return QColor(cube[i / 36], cube[(i / 6) % 6], cube[i % 6]);
}

bool isPrintableKey(int key) { return key >= 0x20 && key < 0x7f; }

// The cell's colours as painted: reverse video swaps them.
struct CellColors {
    QColor fg;
    QColor bg;
};

}  // namespace

// libvterm's callbacks, each handing on to the view named by `user`.
struct TerminalView::Callbacks {
    static TerminalView* view(void* user) { return static_cast<TerminalView*>(user); }

    static int damage(VTermRect rect, void* user) {
        view(user)->markDirty(rect.start_row, rect.end_row);
        return 1;
    }
    static int moveCursor(VTermPos pos, VTermPos old, int visible, void* user) {
        TerminalView* v = view(user);
        v->markDirty(old.row, old.row + 1);
        v->markDirty(pos.row, pos.row + 1);
        v->cursorRow_ = pos.row;
        v->cursorCol_ = pos.col;
        v->cursorVisible_ = visible != 0;
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
        TerminalView* v = view(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            v->cursorVisible_ = value->boolean != 0;
            v->markDirty(v->cursorRow_, v->cursorRow_ + 1);
            break;
        case VTERM_PROP_CURSORSHAPE:
            v->cursorShape_ = value->number;
            v->markDirty(v->cursorRow_, v->cursorRow_ + 1);
            break;
        case VTERM_PROP_ALTSCREEN:
            v->altScreen_ = value->boolean != 0;
            v->scrollOffset_ = 0;
            v->selection_ = {};
            v->markAllDirty();
            break;
        case VTERM_PROP_REVERSE:
            v->reverseVideo_ = value->boolean != 0;
            v->markAllDirty();
            break;
        default:
            // Titles, icon names, mouse modes and blinking are not shown.
            break;
        }
        return 1;
    }
    static int bell(void*) { return 1; }
    static int resize(int, int, void*) { return 1; }
    static int pushLine(int cols, const VTermScreenCell* cells, void* user) {
        TerminalView* v = view(user);
        v->scrollback_.push(cols, cells);
        // Someone reading the scrollback keeps the same lines in view.
        if (v->scrollOffset_ > 0) v->scrollOffset_ = std::min(v->scrollOffset_ + 1, v->scrollback_.count());
        return 1;
    }
    static int popLine(int cols, VTermScreenCell* cells, void* user) {
        TerminalView* v = view(user);
        const bool popped = v->scrollback_.popNewest(cols, cells, v->blankCell());
        v->scrollOffset_ = std::min(v->scrollOffset_, v->scrollback_.count());
        return popped ? 1 : 0;
    }
    static void output(const char* bytes, size_t length, void* user) { view(user)->sendToProgram(bytes, length); }

    static const VTermScreenCallbacks screen;
};

const VTermScreenCallbacks TerminalView::Callbacks::screen{
    &Callbacks::damage, nullptr, &Callbacks::moveCursor, &Callbacks::setTermProp,
    &Callbacks::bell,   &Callbacks::resize, &Callbacks::pushLine, &Callbacks::popLine};

TerminalView::TerminalView(QWidget* parent)
    : QWidget(parent), vt_(vterm_new(24, 80)), screen_(vterm_obtain_screen(vt_)), ansi_(defaultAnsi) {
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Callbacks::output, this);
    vterm_screen_set_callbacks(screen_, &Callbacks::screen, this);
    // Damage is gathered per feed and repainted once.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCREEN);
    vterm_screen_enable_altscreen(screen_, 1);
    VTermState* state = vterm_obtain_state(vt_);
    vterm_state_set_bold_highbright(state, 1);
    for (int i = 0; i < 16; ++i) {
        const VTermColor c = vtermColor(ansi_[i]);
        vterm_state_set_palette_color(state, i, &c);
    }
    const VTermColor fg = vtermColor(foreground_);
    const VTermColor bg = vtermColor(background_);
    vterm_state_set_default_colors(state, &fg, &bg);
    vterm_screen_reset(screen_, 1);

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    updateCellMetrics();
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TerminalView::commitRepaint);
}

TerminalView::~TerminalView() {
    // libvterm calls back while it frees nothing, but be sure it cannot.
    vterm_output_set_callback(vt_, nullptr, nullptr);
    vterm_free(vt_);
}

void TerminalView::feed(ByteView bytes) {
    if (bytes.empty()) return;
    vterm_input_write(vt_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    flushDamage();
}

void TerminalView::feedText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    feed(ByteView(reinterpret_cast<const std::uint8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
}

void TerminalView::installColors(const std::array<QColor, 16>& ansi) {
    ansi_ = ansi;
    VTermState* state = vterm_obtain_state(vt_);
    for (int i = 0; i < 16; ++i) {
        const VTermColor c = vtermColor(ansi_[i]);
        vterm_state_set_palette_color(state, i, &c);
    }
    update();
}

void TerminalView::setForegroundColor(const QColor& color) {
    foreground_ = color;
    const VTermColor fg = vtermColor(foreground_);
    const VTermColor bg = vtermColor(background_);
    vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
    update();
}

void TerminalView::setBackgroundColor(const QColor& color) {
    background_ = color;
    const VTermColor fg = vtermColor(foreground_);
    const VTermColor bg = vtermColor(background_);
    vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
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

void TerminalView::setTerminalFont(const QFont& font) {
    font_ = font;
    updateCellMetrics();
    if (gridLaidOut()) applyFrameSize(appliedSize_);
    update();
}

void TerminalView::updateCellMetrics() {
    const QFontMetricsF metrics(font_);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    // Whole-pixel cells: the glyphs are spaced to match, so a run of text
    // drawn at once lands on the grid.
    cellWidth_ = std::max<qreal>(1.0, std::round(advance));
    ascent_ = static_cast<int>(std::ceil(metrics.ascent()));
    cellHeight_ = std::max(1, ascent_ + static_cast<int>(std::ceil(metrics.descent())));
    styledFontReady_.fill(false);
    inFontCache_.assign(0x10000, 0);
}

const QFont& TerminalView::styledFont(bool bold, bool italic, bool underline, bool strike) {
    const int index = (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0) | (strike ? 8 : 0);
    if (!styledFontReady_[index]) {
        QFont font = font_;
        font.setBold(bold);
        font.setItalic(italic);
        font.setUnderline(underline);
        font.setStrikeOut(strike);
        const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
        font.setLetterSpacing(QFont::AbsoluteSpacing, cellWidth_ - advance);
        styledFonts_[index] = font;
        styledFontReady_[index] = true;
    }
    return styledFonts_[index];
}

bool TerminalView::drawsInRun(char32_t c) {
    if (c >= 0x20 && c < 0x7f) return true;
    if (c >= 0x10000) return false;
    std::uint8_t& known = inFontCache_[c];
    if (known == 0) known = QFontMetricsF(font_).inFontUcs4(c) ? 1 : 2;
    return known == 1;
}

void TerminalView::setScrollbackLines(int lines) {
    scrollback_.setCapacity(lines);
    scrollOffset_ = std::min(scrollOffset_, scrollback_.count());
    update();
}

QSize TerminalView::sizeForGrid(int columns, int rows) const {
    return QSize(static_cast<int>(std::ceil(columns * cellWidth_)) + 2 * kPadding, rows * cellHeight_ + 2 * kPadding);
}

QSize TerminalView::sizeHint() const { return sizeForGrid(80, 24); }

bool TerminalView::acceptsFrameSize(const QSize&) const { return true; }

void TerminalView::resizeEvent(QResizeEvent* event) {
    if (acceptsFrameSize(event->size())) applyFrameSize(event->size());
}

void TerminalView::applyFrameSize(const QSize& size) {
    appliedSize_ = size;
    const int columns = std::max(1, static_cast<int>((size.width() - 2 * kPadding) / cellWidth_));
    const int rows = std::max(1, (size.height() - 2 * kPadding) / cellHeight_);
    resizeGrid(columns, rows);
}

void TerminalView::resizeGrid(int columns, int rows) {
    if (columns == columns_ && rows == rows_) return;
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
    dirtyStart_ = dirtyEnd_ = -1;
    selection_ = {};
    scrollOffset_ = std::min(scrollOffset_, scrollback_.count());
    update();
    if (delegate_) delegate_->sizeChanged(columns, rows);
}

void TerminalView::markDirty(int startRow, int endRow) {
    startRow = std::max(0, startRow);
    endRow = std::min(rows_, endRow);
    if (startRow >= endRow) return;
    if (dirtyStart_ < 0) {
        dirtyStart_ = startRow;
        dirtyEnd_ = endRow;
    } else {
        dirtyStart_ = std::min(dirtyStart_, startRow);
        dirtyEnd_ = std::max(dirtyEnd_, endRow);
    }
}

void TerminalView::markAllDirty() { markDirty(0, rows_); }

void TerminalView::flushDamage() {
    vterm_screen_flush_damage(screen_);
    if (dirtyStart_ < 0) return;
    if (scrollOffset_ > 0) {
        scheduleRepaint(rect());
    } else {
        const int top = dirtyStart_ == 0 ? 0 : kPadding + dirtyStart_ * cellHeight_;
        const int bottom = dirtyEnd_ == rows_ ? height() : kPadding + dirtyEnd_ * cellHeight_;
        scheduleRepaint(QRect(0, top, width(), bottom - top));
    }
    dirtyStart_ = dirtyEnd_ = -1;
}

void TerminalView::scheduleRepaint(const QRect& area) {
    pendingRepaint_ |= area;
    if (frameTimer_.isActive()) return;
    // An echo after a quiet spell shows at once; output that keeps coming
    // waits for the frame.
    const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : kFrameMs;
    if (since >= kFrameMs) {
        commitRepaint();
    } else {
        frameTimer_.start(static_cast<int>(kFrameMs - since));
    }
}

void TerminalView::commitRepaint() {
    if (pendingRepaint_.isEmpty()) return;
    update(pendingRepaint_);
    pendingRepaint_ = QRect();
}

VTermScreenCell TerminalView::blankCell() const {
    VTermScreenCell cell{};
    cell.width = 1;
    vterm_state_get_default_colors(vterm_obtain_state(vt_), &cell.fg, &cell.bg);
    return cell;
}

std::int64_t TerminalView::firstScreenLine() const noexcept {
    return static_cast<std::int64_t>(scrollback_.dropped()) + scrollback_.count();
}

void TerminalView::fetchLine(std::int64_t line, std::vector<VTermScreenCell>& cells) const {
    cells.resize(static_cast<std::size_t>(columns_));
    const std::int64_t screenTop = firstScreenLine();
    if (line >= screenTop) {
        const int row = static_cast<int>(line - screenTop);
        for (int col = 0; col < columns_; ++col) {
            if (row < rows_) {
                vterm_screen_get_cell(screen_, VTermPos{row, col}, &cells[col]);
            } else {
                cells[col] = blankCell();
            }
        }
        return;
    }
    const std::int64_t index = line - static_cast<std::int64_t>(scrollback_.dropped());
    if (index < 0) {
        std::fill(cells.begin(), cells.end(), blankCell());
        return;
    }
    scrollback_.copyLine(static_cast<int>(index), columns_, cells.data(), blankCell());
}

QColor TerminalView::resolve(const VTermColor& color, bool foreground) const {
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color)) return foreground_;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color)) return background_;
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        if (color.indexed.idx < 16) return ansi_[color.indexed.idx];
        return xtermIndexedColor(color.indexed.idx);
    }
    return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

TerminalCell TerminalView::toTerminalCell(const VTermScreenCell& c) const {
    TerminalCell cell;
    if (c.chars[0] == kWideRightHalf) {
        cell.width = 0;
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) cell.text.push_back(c.chars[i]);
        cell.width = c.width;
    }
    cell.foreground = resolve(c.fg, true);
    cell.background = resolve(c.bg, false);
    cell.bold = c.attrs.bold;
    cell.italic = c.attrs.italic;
    cell.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
    cell.blink = c.attrs.blink;
    cell.reverse = c.attrs.reverse;
    cell.strike = c.attrs.strike;
    return cell;
}

TerminalCell TerminalView::cell(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_) return {};
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return toTerminalCell(c);
}

TerminalCell TerminalView::scrollbackCell(int line, int col) const {
    if (line < 0 || line >= scrollback_.count() || col < 0 || col >= columns_) return {};
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(columns_));
    scrollback_.copyLine(line, columns_, cells.data(), blankCell());
    return toTerminalCell(cells[col]);
}

namespace {

QString textOfCells(const std::vector<VTermScreenCell>& cells, int from, int to) {
    QString text;
    for (int col = from; col <= to && col < static_cast<int>(cells.size()); ++col) {
        const VTermScreenCell& c = cells[col];
        if (c.chars[0] == kWideRightHalf) continue;
        if (c.chars[0] == 0) {
            text.append(QLatin1Char(' '));
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
            const char32_t cp = c.chars[i];
            text.append(QString::fromUcs4(&cp, 1));
        }
    }
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

}  // namespace

QString TerminalView::rowText(int row) const {
    if (row < 0 || row >= rows_) return {};
    std::vector<VTermScreenCell> cells;
    fetchLine(firstScreenLine() + row, cells);
    return textOfCells(cells, 0, columns_ - 1);
}

QString TerminalView::scrollbackText(int line) const {
    if (line < 0 || line >= scrollback_.count()) return {};
    std::vector<VTermScreenCell> cells;
    fetchLine(static_cast<std::int64_t>(scrollback_.dropped()) + line, cells);
    return textOfCells(cells, 0, columns_ - 1);
}

QPoint TerminalView::cursorPosition() const { return QPoint(cursorCol_, cursorRow_); }

void TerminalView::scrollBy(int lines) {
    const int offset = std::clamp(scrollOffset_ + lines, 0, scrollback_.count());
    if (offset == scrollOffset_) return;
    scrollOffset_ = offset;
    update();
}

void TerminalView::snapToLiveScreen() {
    if (scrollOffset_ == 0) return;
    scrollOffset_ = 0;
    update();
}

// --- selection ---

TerminalView::LinePos TerminalView::linePosAt(const QPoint& point) const {
    const int row = std::clamp((point.y() - kPadding) / cellHeight_, 0, rows_ - 1);
    const int col = std::clamp(static_cast<int>(std::floor((point.x() - kPadding) / cellWidth_)), 0, columns_ - 1);
    return LinePos{firstScreenLine() - scrollOffset_ + row, col};
}

namespace {
bool before(std::int64_t lineA, int colA, std::int64_t lineB, int colB) {
    return lineA < lineB || (lineA == lineB && colA < colB);
}
}  // namespace

bool TerminalView::isSelected(std::int64_t line, int col) const {
    if (!selection_.active) return false;
    LinePos start = selection_.anchor;
    LinePos end = selection_.head;
    if (before(end.line, end.col, start.line, start.col)) std::swap(start, end);
    return !before(line, col, start.line, start.col) && !before(end.line, end.col, line, col);
}

QString TerminalView::selectedText() const {
    if (!selection_.active) return {};
    LinePos start = selection_.anchor;
    LinePos end = selection_.head;
    if (before(end.line, end.col, start.line, start.col)) std::swap(start, end);
    QStringList lines;
    std::vector<VTermScreenCell> cells;
    for (std::int64_t line = start.line; line <= end.line; ++line) {
        fetchLine(line, cells);
        const int from = line == start.line ? start.col : 0;
        const int to = line == end.line ? end.col : columns_ - 1;
        lines.append(textOfCells(cells, from, to));
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalView::clearSelection() {
    if (!selection_.active && !selection_.dragging) return;
    selection_ = {};
    update();
}

void TerminalView::copy() {
    if (!selection_.active) return;
    QGuiApplication::clipboard()->setText(selectedText());
}

void TerminalView::paste() { pasteText(QGuiApplication::clipboard()->text()); }

void TerminalView::pasteText(const QString& text) {
    QString pasted = text;
    pasted.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    pasted.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // Pasted text can neither end the bracketing early nor open another:
    // what follows the markers would otherwise reach the program as typed.
    const QString open = QStringLiteral("\x1b[200~");
    const QString close = QStringLiteral("\x1b[201~");
    while (pasted.contains(open) || pasted.contains(close)) {
        pasted.remove(open);
        pasted.remove(close);
    }
    if (pasted.isEmpty()) return;
    snapToLiveScreen();
    const QByteArray utf8 = pasted.toUtf8();
    // libvterm writes the brackets only while the program asked for them.
    vterm_keyboard_start_paste(vt_);
    sendToProgram(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    vterm_keyboard_end_paste(vt_);
}

void TerminalView::sendToProgram(const char* bytes, std::size_t length) {
    if (delegate_ == nullptr || length == 0) return;
    delegate_->send(ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length));
}

// --- input ---

bool TerminalView::takesShortcut(const QKeyEvent& event) const {
    const QKeySequence pressed(event.keyCombination());
    if (pressed == terminalCopyShortcut() || pressed == terminalPasteShortcut()) return true;
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::MetaModifier) return false;
    // Ctrl+Shift belongs to the application's commands; everything else,
    // plain Ctrl above all, belongs to the program in the terminal.
    return !((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier));
}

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

void TerminalView::keyPressEvent(QKeyEvent* event) {
    const QKeySequence pressed(event->keyCombination());
    if (pressed == terminalCopyShortcut()) {
        copy();
        return;
    }
    if (pressed == terminalPasteShortcut()) {
        paste();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    if (shift && !ctrl && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        scrollBy(event->key() == Qt::Key_PageUp ? rows_ - 1 : -(rows_ - 1));
        return;
    }
    if (ctrl && shift && isPrintableKey(event->key())) {
        // An application command that no action took: not the program's.
        event->ignore();
        return;
    }
    sendKey(*event);
}

void TerminalView::sendKey(const QKeyEvent& event) {
    const int key = event.key();
    VTermModifier mod = modifiersOf(event.modifiers());
    const VTermKey special = vtermKeyOf(key);
    if (special != VTERM_KEY_NONE) {
        if (key == Qt::Key_Backtab) mod = static_cast<VTermModifier>(mod | VTERM_MOD_SHIFT);
        snapToLiveScreen();
        vterm_keyboard_key(vt_, special, mod);
        return;
    }
    if ((mod & VTERM_MOD_CTRL) && isPrintableKey(key)) {
        const char32_t c = static_cast<char32_t>(QChar::toLower(static_cast<char32_t>(key)));
        snapToLiveScreen();
        // The control codes programs expect for Ctrl+I, J, M and [ (libvterm
        // would send them as CSI u sequences, which shells do not read).
        if (c == U'i' || c == U'j' || c == U'm' || c == U'[') {
            const char code = static_cast<char>(c & 0x1f);
            if (mod & VTERM_MOD_ALT) sendToProgram("\x1b", 1);
            sendToProgram(&code, 1);
            return;
        }
        vterm_keyboard_unichar(vt_, c, mod);
        return;
    }
    const QString text = event.text();
    if (text.isEmpty()) return;
    snapToLiveScreen();
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7f) {
            const char code = static_cast<char>(c);
            if (mod & VTERM_MOD_ALT) sendToProgram("\x1b", 1);
            sendToProgram(&code, 1);
        } else {
            vterm_keyboard_unichar(vt_, c, static_cast<VTermModifier>(mod & ~VTERM_MOD_CTRL));
        }
    }
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    const QString text = event->commitString();
    if (!text.isEmpty()) {
        snapToLiveScreen();
        for (const char32_t c : text.toUcs4()) vterm_keyboard_unichar(vt_, c, VTERM_MOD_NONE);
    }
    event->accept();
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const LinePos at = linePosAt(event->position().toPoint());
    const bool hadSelection = selection_.active;
    selection_ = Selection{false, true, at, at};
    if (hadSelection) update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!selection_.dragging) return;
    const LinePos at = linePosAt(event->position().toPoint());
    if (at.line == selection_.head.line && at.col == selection_.head.col && selection_.active) return;
    selection_.head = at;
    selection_.active = selection_.active || at.line != selection_.anchor.line || at.col != selection_.anchor.col;
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) selection_.dragging = false;
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    if (altScreen_) {
        event->ignore();
        return;
    }
    wheelRemainder_ += event->angleDelta().y() * kWheelLinesPerNotch;
    const int lines = wheelRemainder_ / 120;
    wheelRemainder_ -= lines * 120;
    scrollBy(lines);
    event->accept();
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    vterm_state_focus_in(vterm_obtain_state(vt_));
    markDirty(cursorRow_, cursorRow_ + 1);
    flushDamage();
    QWidget::focusInEvent(event);
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    vterm_state_focus_out(vterm_obtain_state(vt_));
    markDirty(cursorRow_, cursorRow_ + 1);
    flushDamage();
    QWidget::focusOutEvent(event);
}

// --- painting ---

QRect TerminalView::cellRect(int visualRow, int col, int width) const {
    const int left = kPadding + static_cast<int>(std::lround(col * cellWidth_));
    const int right = kPadding + static_cast<int>(std::lround((col + width) * cellWidth_));
    return QRect(left, kPadding + visualRow * cellHeight_, right - left, cellHeight_);
}

void TerminalView::paintEvent(QPaintEvent* event) {
    sinceFrame_.restart();
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, reverseVideo_ ? foreground_ : background_);
    const int first = std::max(0, (area.top() - kPadding) / cellHeight_);
    const int last = std::min(rows_ - 1, (area.bottom() - kPadding) / cellHeight_);
    const std::int64_t top = firstScreenLine() - scrollOffset_;
    for (int row = first; row <= last; ++row) paintLine(painter, row, top + row);

    if (!cursorVisible_ || scrollOffset_ != 0 || cursorRow_ < first || cursorRow_ > last) return;
    if (cursorRow_ >= rows_ || cursorCol_ >= columns_) return;
    VTermScreenCell under;
    vterm_screen_get_cell(screen_, VTermPos{cursorRow_, cursorCol_}, &under);
    const QRect box = cellRect(cursorRow_, cursorCol_, under.width == 2 ? 2 : 1);
    if (!hasFocus()) {
        painter.setPen(caret_);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        return;
    }
    switch (cursorShape_) {
    case VTERM_PROP_CURSORSHAPE_UNDERLINE:
        painter.fillRect(QRect(box.left(), box.bottom() - 1, box.width(), 2), caret_);
        return;
    case VTERM_PROP_CURSORSHAPE_BAR_LEFT:
        painter.fillRect(QRect(box.left(), box.top(), 2, box.height()), caret_);
        return;
    default:
        break;
    }
    painter.fillRect(box, caret_);
    if (under.chars[0] != 0 && under.chars[0] != kWideRightHalf) {
        QString text;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && under.chars[i] != 0; ++i) {
            const char32_t cp = under.chars[i];
            text.append(QString::fromUcs4(&cp, 1));
        }
        painter.setFont(styledFont(under.attrs.bold, under.attrs.italic, false, false));
        painter.setPen(reverseVideo_ ? foreground_ : background_);
        painter.drawText(QPointF(box.left(), box.top() + ascent_), text);
    }
}

void TerminalView::paintLine(QPainter& painter, int visualRow, std::int64_t line) {
    fetchLine(line, lineBuffer_);
    const auto colorsOf = [this](const VTermScreenCell& c) {
        CellColors colors{resolve(c.fg, true), resolve(c.bg, false)};
        if (static_cast<bool>(c.attrs.reverse) != reverseVideo_) std::swap(colors.fg, colors.bg);
        return colors;
    };

    // Backgrounds, in runs of one colour, with the selection over them.
    for (int col = 0; col < columns_;) {
        const QColor bg = colorsOf(lineBuffer_[col]).bg;
        const bool selected = isSelected(line, col);
        int end = col + 1;
        while (end < columns_ && colorsOf(lineBuffer_[end]).bg == bg && isSelected(line, end) == selected) ++end;
        const QRect rect = cellRect(visualRow, col, end - col);
        painter.fillRect(rect, bg);
        if (selected) painter.fillRect(rect, selectionColor_);
        col = end;
    }

    // Text, in runs of one style; wide characters and glyphs from other
    // fonts are placed one by one on their cells.
    QString run;
    int runStart = 0;
    QColor runColor;
    int runStyle = -1;
    const auto flush = [&] {
        if (run.isEmpty()) return;
        const bool bold = runStyle & 1, italic = runStyle & 2, underline = runStyle & 4, strike = runStyle & 8;
        painter.setFont(styledFont(bold, italic, underline, strike));
        painter.setPen(runColor);
        const QRect rect = cellRect(visualRow, runStart);
        painter.drawText(QPointF(rect.left(), rect.top() + ascent_), run);
        run.clear();
    };
    for (int col = 0; col < columns_; ++col) {
        const VTermScreenCell& c = lineBuffer_[col];
        if (c.chars[0] == kWideRightHalf) continue;
        const int style = (c.attrs.bold ? 1 : 0) | (c.attrs.italic ? 2 : 0) |
                          (c.attrs.underline != VTERM_UNDERLINE_OFF ? 4 : 0) | (c.attrs.strike ? 8 : 0);
        const QColor fg = colorsOf(c).fg;
        const char32_t first = c.chars[0] == 0 ? U' ' : c.chars[0];
        const bool single = c.width == 1 && c.chars[1] == 0;
        if (single && drawsInRun(first)) {
            if (first == U' ' && (style & 12) == 0) {
                // A plain blank draws nothing; it may sit inside a run.
                if (!run.isEmpty() && style == runStyle && fg == runColor) run.append(QLatin1Char(' '));
                else flush();
                continue;
            }
            if (run.isEmpty() || style != runStyle || fg != runColor) {
                flush();
                runStart = col;
                runStyle = style;
                runColor = fg;
            }
            run.append(QChar(static_cast<char16_t>(first)));
            continue;
        }
        flush();
        QString text;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
            const char32_t cp = c.chars[i];
            text.append(QString::fromUcs4(&cp, 1));
        }
        if (text.isEmpty()) continue;
        painter.setFont(styledFont(style & 1, style & 2, style & 4, style & 8));
        painter.setPen(fg);
        const QRect rect = cellRect(visualRow, col, c.width == 2 ? 2 : 1);
        painter.drawText(QPointF(rect.left(), rect.top() + ascent_), text);
    }
    flush();
}

}  // namespace orrindel
