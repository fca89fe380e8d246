#pragma once

#include <app/terminal/TerminalScreen.hpp>
#include <app/terminal/TerminalScrollback.hpp>

#include <VaultCore/Bytes.hpp>

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orrindel {

// Told of what the user does in a terminal view.
class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;
    // The character grid became `columns` × `rows`.
    virtual void sizeChanged(int columns, int rows) = 0;
    // Bytes for the program: keystrokes, pastes and the terminal's answers
    // to the program's queries.
    virtual void send(ByteView bytes) = 0;
};

// One cell of the grid as shown, its colours resolved with the view's
// current colours.
struct TerminalCell {
    std::u32string text;  // empty for a blank cell and for the right half of a wide character
    int width = 1;        // 2 for a wide character, 0 for its right half
    QColor foreground;
    QColor background;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    bool concealed = false;  // kept and copied, not drawn
};

// A VT/xterm terminal: libvterm parses the bytes, a TerminalScreen holds the
// cells and a TerminalScrollback the lines scrolled off the top; this widget
// paints the rows the screen reports changed and turns keys, pastes and the
// mouse (selections, or reports while the program asks for them) into bytes
// and text. It knows nothing of connections.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    // Not owned; null drops what the view would tell.
    void setDelegate(TerminalViewDelegate* delegate) noexcept { delegate_ = delegate; }

    // Output of the program. A multi-byte character or an escape sequence
    // may be split across calls.
    void feed(ByteView bytes);
    void feedText(const QString& text);

    // ANSI colours 0 to 15, then the defaults, caret and selection; every
    // cell already on screen or in the scrollback takes them.
    void installColors(const std::array<QColor, 16>& ansi);
    void setForegroundColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    void setCaretColor(const QColor& color);
    void setSelectionColor(const QColor& color);  // drawn over the cells, alpha included
    QColor foregroundColor() const { return foreground_; }
    QColor backgroundColor() const { return background_; }
    QColor caretColor() const { return caret_; }
    QColor selectionColor() const { return selectionColor_; }

    void setTerminalFont(const QFont& font);
    QFont terminalFont() const { return font_; }

    // Lines kept above the screen; below 0 counts as 0.
    void setScrollbackLines(int lines);
    int scrollbackLines() const noexcept { return scrollback_.capacity(); }

    int columns() const noexcept { return screen_.columns(); }
    int rows() const noexcept { return screen_.rows(); }
    // True once a frame size has been applied: the grid follows the widget.
    bool gridLaidOut() const noexcept { return !appliedSize_.isEmpty(); }
    // The widget size that holds exactly this grid.
    QSize sizeForGrid(int columns, int rows) const;

    // The screen (row 0 at the top) and the scrollback (line 0 the oldest).
    TerminalCell cell(int row, int col) const;
    int scrollbackCount() const noexcept { return scrollback_.count(); }
    TerminalCell scrollbackCell(int line, int col) const;
    // A row's text, trailing blanks removed.
    QString rowText(int row) const;
    QString scrollbackText(int line) const;
    QPoint cursorPosition() const;  // x = column, y = row
    // Where the cells from `col` on, `width` of them, of a visible row are painted.
    QRect cellRect(int visualRow, int col, int width = 1) const;

    // How many lines the view is scrolled back from the live screen.
    int scrollOffset() const noexcept { return scrollOffset_; }
    void scrollBy(int lines);  // positive: back into the scrollback

    QString selectedText() const;
    bool hasSelection() const noexcept { return selection_.active; }
    void clearSelection();
    // The whole scrollback and screen, down to the last row written.
    void selectAll();
    // The selection to the clipboard; the clipboard's text to the program.
    // A mouse selection also becomes the PRIMARY selection, which a middle
    // click pastes.
    void copy();
    void paste();
    // Text to the program as a paste: line ends become CR, and inside
    // bracketed paste (when the program asked for it) it is framed so.
    void pasteText(const QString& text);

    QSize sizeHint() const override;

protected:
    // Whether a new frame size reaches the grid. Every size does here.
    virtual bool acceptsFrameSize(const QSize& size) const;
    QSize appliedFrameSize() const noexcept { return appliedSize_; }

    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // A cell position counted from the oldest scrollback line ever kept.
    struct LinePos {
        std::int64_t line = 0;
        int col = 0;
    };
    struct Selection {
        bool active = false;
        bool dragging = false;
        LinePos anchor;
        LinePos head;
    };

    static void programOutput(const char* bytes, std::size_t length, void* user);

    void applyFrameSize(const QSize& size);
    void updateCellMetrics();
    void updatePalette();
    void resizeGrid(int columns, int rows);
    void followScrollback(std::int64_t firstScreenLineBefore);
    void flushDamage();
    void scheduleRepaint(const QRegion& area);
    void commitRepaint();

    void sendToProgram(const char* bytes, std::size_t length);
    void snapToLiveScreen();
    bool takesShortcut(const QKeyEvent& event) const;
    void sendKey(const QKeyEvent& event);
    bool programTakesMouse(Qt::KeyboardModifiers mods) const;
    void reportMouseAt(const QPoint& point, Qt::KeyboardModifiers mods);
    void publishSelection();
    // Copy, Paste and Select All, with their shortcuts.
    void openMenu(const QPoint& globalPos);
    QPoint menuPlaceForKeyboard() const;

    std::int64_t firstScreenLine() const noexcept;
    // Line `line` (numbered as LinePos counts): a screen row, a scrollback
    // line, or nothing before the oldest kept line.
    LineView lineAt(std::int64_t line) const;
    TerminalCell toTerminalCell(const ScreenCell& cell, const std::u32string* marks) const;
    QColor colorOf(const VTermColor& color, bool foreground) const;
    QRgb rgbOf(const VTermColor& color) const noexcept;  // an index or RGB
    LinePos linePosAt(const QPoint& point) const;
    bool isSelected(std::int64_t line, int col) const;
    void paintLine(class QPainter& painter, int visualRow, std::int64_t line);
    void paintDecoration(QPainter& painter, const QRect& cells, int underline, bool strike, const QColor& color);
    const QFont& styledFont(bool bold, bool italic);
    const QRawFont& rawFont(bool bold, bool italic);
    bool drawsInRun(char32_t c);

    TerminalViewDelegate* delegate_ = nullptr;
    TerminalScrollback scrollback_{1000};
    TerminalScreen screen_;
    std::uint64_t screenSwitchesSeen_ = 0;
    QSize appliedSize_;

    QFont font_;
    std::array<QFont, 4> styledFonts_;
    std::array<bool, 4> styledFontReady_{};
    // Runs of text are drawn as glyphs placed on the grid, not shaped.
    std::array<QRawFont, 4> rawFonts_;
    std::array<bool, 4> rawFontReady_{};
    std::vector<QChar> runChars_;
    QList<quint32> runGlyphs_;
    QList<QPointF> runPositions_;
    qreal cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    int lineWidth_ = 1;        // of underlines and strike-throughs
    int underlineOffset_ = 2;  // below the baseline
    int strikeOffset_ = 4;     // above the baseline
    int wheelRemainder_ = 0;
    std::vector<std::uint8_t> inFontCache_;  // per BMP code point: 0 unknown, 1 in the font, 2 not

    std::array<QColor, 16> ansi_;
    QColor foreground_{0xd0, 0xd0, 0xd0};
    QColor background_{0x10, 0x10, 0x10};
    QColor caret_{0xd0, 0xd0, 0xd0};
    QColor selectionColor_{0x40, 0x60, 0xa0, 178};
    // The 256 indexed colours as painted: ansi_, then xterm's cube and greys.
    std::array<QRgb, 256> palette_{};

    // Repaints of output wait for the next frame: a flood repaints at the
    // frame rate, not once per block.
    QTimer frameTimer_;
    QElapsedTimer sinceFrame_;
    // Output without a pause since outputRunStart_; the last at lastOutput_.
    QElapsedTimer outputRunStart_;
    QElapsedTimer lastOutput_;
    QRegion pendingRepaint_;

    int scrollOffset_ = 0;
    Selection selection_;
    // The buttons whose presses went to the program (bit n: libvterm's
    // button n), the cell it last heard of, and wheel turns not yet a notch.
    int reportedButtons_ = 0;
    QPoint mouseCell_{-1, -1};
    int wheelReported_ = 0;
};

}  // namespace orrindel
